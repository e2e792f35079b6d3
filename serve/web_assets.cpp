#include "web_assets.h"

namespace quillan::serve {
namespace {

constexpr std::string_view kStyle = R"css(
:root { color-scheme: light dark; --line: #8884; --muted: #6b6b6b; --accent: #2a7ae2;
        --ok: #1b6e2f; --bad: #b3261e; --warn: #8a5300; --odd: #6b3fa0; }
@media (prefers-color-scheme: dark) {
  :root { --muted: #a0a0a0; --accent: #7fb0ff; --ok: #74d68e; --bad: #ff8f85; --warn: #ffc46b;
          --odd: #d2b0ff; }
}
body { font: 15px/1.4 system-ui, sans-serif; margin: 0; }
header { display: flex; flex-wrap: wrap; gap: .3em 1.5em; align-items: baseline; padding: .6em 1.2em;
         border-bottom: 1px solid var(--line); }
header .brand { font-weight: 700; }
nav a { margin-right: 1em; text-decoration: none; }
nav a[aria-current] { font-weight: 700; text-decoration: underline; }
main { padding: 0 1.2em 2em; }
table { border-collapse: collapse; margin: .5em 0 1.2em; }
th, td { text-align: left; padding: .25em .7em; border-bottom: 1px solid var(--line); }
th a { text-decoration: none; }
td { overflow-wrap: anywhere; }
td.mono, .mono { font-family: ui-monospace, monospace; }
.cards { display: flex; flex-wrap: wrap; gap: 1em; }
.card { border: 1px solid var(--line); border-radius: 6px; padding: .6em 1em; min-width: 8em;
        text-decoration: none; color: inherit; }
.card .n { font-size: 1.8em; font-weight: 700; }
.silent { font-weight: 700; }
.error { color: var(--bad); }
form.filters { display: flex; flex-wrap: wrap; gap: .6em; align-items: end; }
form.filters label { display: flex; flex-direction: column; font-size: .85em; max-width: 100%; }
input, select { max-width: 100%; box-sizing: border-box; }
.muted { color: var(--muted); }
svg.timeline { max-width: 100%; height: auto; }
svg.timeline .on { fill: var(--accent); }
svg.timeline .axis { stroke: var(--line); }
svg.timeline text { font-size: 10px; fill: currentColor; }
tr.fresh { background: #2a7ae222; }
.visually-hidden { position: absolute; width: 1px; height: 1px; overflow: hidden;
                   clip-path: inset(50%); white-space: nowrap; }

/* States: a colour, a mark and a border of their own each, never colour
   alone; the mark is decoration, the word is what is read. */
.badge { display: inline-block; padding: 0 .55em; border: 1px solid currentColor;
         border-radius: 1em; font-size: .85em; white-space: nowrap; color: var(--accent);
         background: color-mix(in srgb, currentColor 12%, transparent); }
.badge::before { content: "• " / ""; }
.badge:is([data-state="online"], [data-state="listening"], [data-state="new"],
          [data-state="back"]) { color: var(--ok); }
.badge:is([data-state="online"], [data-state="listening"])::before { content: "✓ " / ""; }
.badge:is([data-state="new"], [data-state="back"])::before { content: "+ " / ""; }
.badge:is([data-state="ip-changed"], [data-state="moved"])::before { content: "→ " / ""; }
.badge:is([data-state="gone"], [data-state="stopped"], [data-state="silent"]) {
  color: var(--bad); border-style: dashed; }
.badge:is([data-state="gone"], [data-state="stopped"], [data-state="silent"])::before {
  content: "✕ " / ""; }
.badge:is([data-state="conflict"], [data-state="ip-conflict"], [data-state="database-refused"]) {
  color: var(--bad); border-width: 2px; border-radius: 2px; font-weight: 700; }
.badge:is([data-state="conflict"], [data-state="ip-conflict"], [data-state="database-refused"])::before {
  content: "⚠ " / ""; }
.badge:is([data-state="flapping"], [data-state="adapter-lost"], [data-state="database-away"]) {
  color: var(--warn); border-style: dotted; border-width: 2px; }
.badge:is([data-state="flapping"], [data-state="adapter-lost"], [data-state="database-away"])::before {
  content: "↯ " / ""; }
.badge[data-state="unwatched"] { color: var(--odd); border-style: double; border-width: 3px; }
.badge[data-state="unwatched"]::before { content: "◌ " / ""; }

/* What is wrong, first. */
.problems ul { list-style: none; padding: 0; margin: .3em 0 1em; display: flex; flex-wrap: wrap;
               gap: .6em; }
.problems li a { display: block; border: 1px solid var(--line); border-radius: 6px;
                 padding: .4em .8em; text-decoration: none; color: inherit; }
.problems li.some a { border: 2px solid var(--bad); color: var(--bad); font-weight: 700; }
.problems li.some a::before { content: "⚠ " / ""; }
.problems li.none { color: var(--muted); }
.problems .n { font-size: 1.4em; font-weight: 700; }
.problems .summary { margin: 0; }

/* Times read as "12 min ago"; the exact time on hover (title) and focus. */
time[tabindex] { text-decoration: underline dotted; }
time[tabindex]:focus::after { content: " (" attr(datetime) ")"; }

/* A phone's width: each row a card that names its values; the headings of
   a sortable list stay as its sort links. */
@media (max-width: 40em) {
  header, main { padding-left: .6em; padding-right: .6em; }
  table, tbody, tr { display: block; width: 100%; }
  thead { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); }
  table.sortable thead { position: static; width: auto; height: auto; overflow: visible;
                         clip-path: none; display: block; }
  table.sortable thead tr { display: flex; flex-wrap: wrap; gap: .2em .9em; }
  table.sortable th { border: none; padding: 0; }
  tr { box-sizing: border-box; border: 1px solid var(--line); border-radius: 6px;
       margin: 0 0 .6em; padding: .3em .6em; }
  td { display: flex; flex-wrap: wrap; gap: 0 .4em; border: none; padding: .1em 0; }
  td::before { content: attr(data-label); flex: 0 0 7.5em; color: var(--muted); }
  /* What a phone's card can do without: a trunk's VLAN. */
  td.minor, th.minor { display: none; }
  .cards { gap: .5em; }
  .card { min-width: 5em; padding: .4em .7em; }
}
)css";

// Every page: times as "12 min ago". A page with a stream (data-stream)
// adds each event it brings to the tables that list events
// (data-live-events), says it in the polite live region, and takes its
// parts marked data-live anew from the server. Built with textContent
// only, so a name that looks like markup stays text.
constexpr std::string_view kScript = R"js('use strict';
(function () {
  function ago(ms) {
    const s = Math.round(Math.abs(ms) / 1000);
    const text = s < 60 ? s + ' s' : s < 3600 ? Math.floor(s / 60) + ' min'
      : s < 172800 ? Math.floor(s / 3600) + ' h' : Math.floor(s / 86400) + ' d';
    return ms < -1000 ? 'in ' + text : text + ' ago';
  }
  function relativeTimes(root) {
    root.querySelectorAll('time[datetime]').forEach(function (t) {
      const exact = t.getAttribute('datetime');
      const at = Date.parse(exact);
      if (isNaN(at)) return;
      t.textContent = ago(Date.now() - at);
      t.title = exact;
    });
  }
  relativeTimes(document);
  setInterval(function () { relativeTimes(document); }, 15000);

  const host = document.querySelector('[data-stream]');
  if (!host || !window.EventSource) return;
  const news = document.getElementById('live-news');
  const status = document.getElementById('live-status');

  function element(name, text, className) {
    const e = document.createElement(name);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }
  function macLink(mac) {
    const link = element('a', mac);
    link.href = '/device/' + encodeURIComponent(mac);
    return link;
  }
  function badge(word) {
    const b = element('span', word, 'badge');
    b.dataset.state = word;
    return b;
  }
  // The same cells as the server's rows, each with its column's heading.
  function eventRow(table, e) {
    const headings = Array.from(table.tHead.rows[0].cells).map(function (c) { return c.textContent; });
    const row = element('tr', undefined, 'fresh');
    function cell(content, className) {
      const td = element('td', undefined, className);
      td.dataset.label = headings[row.cells.length] || '';
      if (content instanceof Node) td.appendChild(content);
      else td.textContent = content === null || content === undefined ? '-' : String(content);
      row.appendChild(td);
      return td;
    }
    const time = element('time', e.time);
    time.setAttribute('datetime', e.time);
    time.tabIndex = 0;
    cell(time);
    const kind = cell(badge(e.event));
    if (e.other_mac) {
      const other = element('span', 'with ', 'other-mac');
      const mac = element('span', undefined, 'mono');
      mac.appendChild(macLink(e.other_mac));
      other.appendChild(mac);
      kind.appendChild(document.createTextNode(' '));
      kind.appendChild(other);
    }
    cell(macLink(e.mac), 'mono');
    cell(e.model);
    cell(e.ip, 'mono');
    cell(e.old_ip, 'mono');
    cell(e.adapter);
    cell(e.old_adapter);
    cell(e.sensor);
    cell(e.vlan, 'minor');
    relativeTimes(row);
    return row;
  }

  function refresh() {
    if (!document.querySelector('[data-live][id]')) return;
    fetch(location.href, { cache: 'no-store' }).then(function (answer) {
      return answer.ok ? answer.text() : Promise.reject(answer.status);
    }).then(function (html) {
      const fresh = new DOMParser().parseFromString(html, 'text/html');
      document.querySelectorAll('[data-live][id]').forEach(function (part) {
        const next = fresh.getElementById(part.id);
        if (!next) return;
        relativeTimes(next);
        part.replaceWith(document.adoptNode(next));
      });
      host.dataset.refreshed = String(Number(host.dataset.refreshed || '0') + 1);
    }).catch(function () {});
  }
  // Once the event is in, and again once the counts the server shares for
  // 5 s have been made anew.
  let soon = 0, later = 0;
  function refreshSoon() {
    clearTimeout(soon);
    clearTimeout(later);
    soon = setTimeout(refresh, 300);
    later = setTimeout(refresh, 5500);
  }

  const source = new EventSource(host.dataset.stream);
  source.onopen = function () {
    host.dataset.live = 'open';
    if (status) status.textContent = 'live';
  };
  source.onerror = function () { if (status) status.textContent = 'reconnecting'; };
  source.addEventListener('event', function (message) {
    const e = JSON.parse(message.data);
    document.querySelectorAll('table[data-live-events]').forEach(function (table) {
      table.tBodies[0].insertBefore(eventRow(table, e), table.tBodies[0].firstChild);
      table.dataset.received = String(Number(table.dataset.received || '0') + 1);
    });
    if (news)
      news.textContent = e.event + ': ' + e.mac + (e.other_mac ? ' with ' + e.other_mac : '') +
                         ' at sensor ' + e.sensor;
    refreshSoon();
  });
})();
)js";

// A page names its icon, so that browsers do not ask for /favicon.ico.
constexpr std::string_view kIcon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)svg"
    R"svg(<circle cx="8" cy="8" r="7" fill="#2a7ae2"/></svg>)svg";

constexpr WebAsset kAssets[] = {
    {"/assets/icon.svg", "image/svg+xml", kIcon},
    {"/assets/quillan.css", "text/css; charset=utf-8", kStyle},
    {"/assets/quillan.js", "text/javascript; charset=utf-8", kScript},
};

}  // namespace

const WebAsset* FindAsset(std::string_view path) {
  for (const WebAsset& asset : kAssets)
    if (asset.path == path) return &asset;
  return nullptr;
}

}  // namespace quillan::serve
