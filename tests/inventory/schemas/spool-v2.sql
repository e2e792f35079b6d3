-- A watcher's spool of schema 2 as the build of commit 1856d89 makes a new one (its SQL taken
-- from that build), holding a few rows as that version wrote them.

PRAGMA application_id=1364414540;
PRAGMA user_version=2;
CREATE TABLE device(sensor TEXT NOT NULL DEFAULT '', mac TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '', ip TEXT NOT NULL DEFAULT '', adapter TEXT NOT NULL DEFAULT '', first_seen INTEGER NOT NULL DEFAULT 0, last_seen INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'online', PRIMARY KEY(mac, sensor)) WITHOUT ROWID;
CREATE TABLE queue(id INTEGER PRIMARY KEY, row_kind INTEGER NOT NULL, sensor TEXT DEFAULT '', mac TEXT DEFAULT '', model TEXT DEFAULT '', ip TEXT DEFAULT '', adapter TEXT DEFAULT '', first_seen INTEGER DEFAULT 0, last_seen INTEGER DEFAULT 0, state TEXT DEFAULT 'online', sequence INTEGER DEFAULT 0, kind TEXT DEFAULT 'new', time INTEGER DEFAULT 0, old_ip TEXT DEFAULT '', old_adapter TEXT DEFAULT '', other_mac TEXT DEFAULT '');
CREATE TABLE quarantine(id INTEGER PRIMARY KEY, row_kind INTEGER NOT NULL, refused_at INTEGER NOT NULL, reason TEXT NOT NULL, sensor TEXT DEFAULT '', mac TEXT DEFAULT '', model TEXT DEFAULT '', ip TEXT DEFAULT '', adapter TEXT DEFAULT '', first_seen INTEGER DEFAULT 0, last_seen INTEGER DEFAULT 0, state TEXT DEFAULT 'online', sequence INTEGER DEFAULT 0, kind TEXT DEFAULT 'new', time INTEGER DEFAULT 0, old_ip TEXT DEFAULT '', old_adapter TEXT DEFAULT '', other_mac TEXT DEFAULT '');
CREATE TABLE sensors(sensor TEXT PRIMARY KEY, last_sequence INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE losses(kind INTEGER PRIMARY KEY, count INTEGER NOT NULL);
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486, 'online');
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496, 'gone');
INSERT INTO queue(row_kind, sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(0, 1, 'fixture', 'new', 1765850655113, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '', '');
INSERT INTO queue(row_kind, sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(0, 2, 'fixture', 'new', 1765850655453, '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '', '');
INSERT INTO queue(row_kind, sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(0, 3, 'fixture', 'ip-changed', 1765850656143, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '', '');
INSERT INTO queue(row_kind, sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(0, 4, 'fixture', 'moved', 1765850656486, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0', '');
INSERT INTO queue(row_kind, sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(0, 5, 'fixture', 'ip-conflict', 1765850657000, '02:5C:B1:20:05:00', 'RG73', '10.0.0.8', '', 'eth0', '', '02:5C:B1:44:02:00');
INSERT INTO queue(row_kind, sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES(1, 'fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486, 'online');
INSERT INTO queue(row_kind, sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES(1, 'fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496, 'gone');
INSERT INTO queue(row_kind, sensor, mac, last_seen) VALUES(2, 'fixture', '02:5C:B1:3A:0F:FF', 1765850657777);
INSERT INTO sensors(sensor, last_sequence) VALUES('fixture', 5);
INSERT INTO losses(kind, count) VALUES(2, 5);
INSERT INTO quarantine(row_kind, refused_at, reason, sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES(1, 1765850661000, 'refused by the database', 'fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496, 'gone');
