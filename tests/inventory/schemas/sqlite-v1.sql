-- A SQLite inventory of schema 1, the first release (the build of commit cd1b08a): its
-- tables as in that release's files in tests/inventory/fixtures, holding a few
-- rows as that version wrote them.

PRAGMA application_id=1363758678;
PRAGMA user_version=1;
CREATE TABLE device( mac TEXT NOT NULL, sensor TEXT NOT NULL, model TEXT NOT NULL, ip TEXT NOT NULL, adapter TEXT NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, PRIMARY KEY(mac, sensor)) WITHOUT ROWID;
CREATE TABLE event( sensor TEXT NOT NULL, sequence INTEGER NOT NULL, kind TEXT NOT NULL, time INTEGER NOT NULL, mac TEXT NOT NULL, model TEXT NOT NULL, ip TEXT NOT NULL, old_ip TEXT NOT NULL, adapter TEXT NOT NULL, old_adapter TEXT NOT NULL, PRIMARY KEY(sensor, sequence)) WITHOUT ROWID;
CREATE INDEX event_by_time ON event(time, sensor, sequence);
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486);
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(1, 'fixture', 'new', 1765850655113, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(2, 'fixture', 'new', 1765850655453, '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(3, 'fixture', 'ip-changed', 1765850656143, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '');
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(4, 'fixture', 'moved', 1765850656486, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0');
