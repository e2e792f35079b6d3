#include "web_assets.h"

namespace quillan::serve {
namespace {

constexpr std::string_view kStyle = R"css(
:root { color-scheme: light dark; --line: #8884; --muted: #777; --accent: #2a7ae2; }
body { font: 15px/1.4 system-ui, sans-serif; margin: 0; }
header { display: flex; gap: 1.5em; align-items: baseline; padding: .6em 1.2em;
         border-bottom: 1px solid var(--line); }
header .brand { font-weight: 700; }
nav a { margin-right: 1em; text-decoration: none; }
nav a[aria-current] { font-weight: 700; text-decoration: underline; }
main { padding: 0 1.2em 2em; }
table { border-collapse: collapse; margin: .5em 0 1.2em; }
th, td { text-align: left; padding: .25em .7em; border-bottom: 1px solid var(--line); }
th a { text-decoration: none; }
td.mono, .mono { font-family: ui-monospace, monospace; }
.cards { display: flex; flex-wrap: wrap; gap: 1em; }
.card { border: 1px solid var(--line); border-radius: 6px; padding: .6em 1em; min-width: 8em; }
.card .n { font-size: 1.8em; font-weight: 700; }
.silent { color: #c0392b; font-weight: 700; }
.error { color: #c0392b; }
form.filters { display: flex; flex-wrap: wrap; gap: .6em; align-items: end; }
form.filters label { display: flex; flex-direction: column; font-size: .85em; }
.muted { color: var(--muted); }
svg.timeline { max-width: 100%; height: auto; }
svg.timeline .on { fill: var(--accent); }
svg.timeline .axis { stroke: var(--line); }
svg.timeline text { font-size: 10px; fill: currentColor; }
tr.fresh { background: #2a7ae222; }
)css";

// Appends each event the server streams to the open events list; built
// with textContent only, so a name that looks like markup stays text.
constexpr std::string_view kScript = R"js('use strict';
(function () {
  const table = document.getElementById('live-events');
  if (!table || !window.EventSource) return;
  const body = table.tBodies[0];
  const source = new EventSource(table.dataset.stream);
  const status = document.getElementById('live-status');
  source.onopen = function () { if (status) status.textContent = 'live'; };
  source.onerror = function () { if (status) status.textContent = 'reconnecting'; };
  source.addEventListener('event', function (message) {
    const e = JSON.parse(message.data);
    const row = document.createElement('tr');
    row.className = 'fresh';
    const cells = [e.time, e.event, e.mac, e.model, e.ip, e.old_ip, e.adapter, e.old_adapter, e.sensor];
    cells.forEach(function (value, i) {
      const cell = document.createElement('td');
      if (i === 2) {
        const link = document.createElement('a');
        link.href = '/device/' + encodeURIComponent(value);
        link.textContent = value;
        cell.appendChild(link);
        cell.className = 'mono';
      } else {
        cell.textContent = value === null ? '-' : String(value);
      }
      row.appendChild(cell);
    });
    body.insertBefore(row, body.firstChild);
    table.dataset.received = String(Number(table.dataset.received || '0') + 1);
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
