-- A SQLite inventory of schema 3 as the build of commit 0280951 makes a new one (its SQL taken
-- from that build), holding a few rows as that version wrote them.

PRAGMA application_id=1363758678;
PRAGMA user_version=3;
CREATE TABLE device(sensor TEXT NOT NULL DEFAULT '', mac TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '', ip TEXT NOT NULL DEFAULT '', adapter TEXT NOT NULL DEFAULT '', first_seen INTEGER NOT NULL DEFAULT 0, last_seen INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'online', changes INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(mac, sensor)) WITHOUT ROWID;
CREATE TABLE event(sequence INTEGER NOT NULL DEFAULT 0, sensor TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT 'new', time INTEGER NOT NULL DEFAULT 0, mac TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '', ip TEXT NOT NULL DEFAULT '', old_ip TEXT NOT NULL DEFAULT '', adapter TEXT NOT NULL DEFAULT '', old_adapter TEXT NOT NULL DEFAULT '', other_mac TEXT NOT NULL DEFAULT '', silent_since INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(sensor, sequence)) WITHOUT ROWID;
CREATE INDEX event_by_time ON event(time, sensor, sequence);
CREATE INDEX device_by_model ON device(model, mac, sensor);
CREATE INDEX device_by_ip ON device(ip, mac, sensor);
CREATE INDEX device_by_state ON device(state, mac, sensor);
CREATE INDEX device_by_sensor ON device(sensor, mac);
CREATE INDEX device_by_adapter ON device(adapter, mac, sensor);
CREATE INDEX device_by_first_seen ON device(first_seen, mac, sensor);
CREATE INDEX device_by_last_seen ON device(last_seen, mac, sensor);
CREATE INDEX event_by_kind ON event(kind, time, sensor, sequence);
CREATE INDEX event_by_mac ON event(mac, time, sensor, sequence);
CREATE INDEX event_by_sensor ON event(sensor, time, sequence);
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state, changes) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486, 'online', 2);
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state, changes) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496, 'gone', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(1, 'fixture', 'new', 1765850655113, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(2, 'fixture', 'new', 1765850655453, '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(3, 'fixture', 'ip-changed', 1765850656143, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(4, 'fixture', 'moved', 1765850656486, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(5, 'fixture', 'ip-conflict', 1765850657000, '02:5C:B1:20:05:00', 'RG73', '10.0.0.8', '', 'eth0', '', '02:5C:B1:44:02:00', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(6, 'fixture', 'gone', 1765850659000, '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', '', 'eth0', '', '', 1765850658496);
