-- A SQLite inventory of schema 2 as the build of commit 1856d89 makes a new one (its SQL taken
-- from that build), holding a few rows as that version wrote them.

PRAGMA application_id=1363758678;
PRAGMA user_version=2;
CREATE TABLE device(sensor TEXT NOT NULL DEFAULT '', mac TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '', ip TEXT NOT NULL DEFAULT '', adapter TEXT NOT NULL DEFAULT '', first_seen INTEGER NOT NULL DEFAULT 0, last_seen INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'online', PRIMARY KEY(mac, sensor)) WITHOUT ROWID;
CREATE TABLE event(sequence INTEGER NOT NULL DEFAULT 0, sensor TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT 'new', time INTEGER NOT NULL DEFAULT 0, mac TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '', ip TEXT NOT NULL DEFAULT '', old_ip TEXT NOT NULL DEFAULT '', adapter TEXT NOT NULL DEFAULT '', old_adapter TEXT NOT NULL DEFAULT '', other_mac TEXT NOT NULL DEFAULT '', PRIMARY KEY(sensor, sequence)) WITHOUT ROWID;
CREATE INDEX event_by_time ON event(time, sensor, sequence);
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486, 'online');
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496, 'gone');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(1, 'fixture', 'new', 1765850655113, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '', '');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(2, 'fixture', 'new', 1765850655453, '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '', '');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(3, 'fixture', 'ip-changed', 1765850656143, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '', '');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(4, 'fixture', 'moved', 1765850656486, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0', '');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(5, 'fixture', 'ip-conflict', 1765850657000, '02:5C:B1:20:05:00', 'RG73', '10.0.0.8', '', 'eth0', '', '02:5C:B1:44:02:00');
