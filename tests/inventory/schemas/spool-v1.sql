-- A watcher's spool of schema 1, the first release (the build of commit cd1b08a): its
-- tables as in that release's files in tests/inventory/fixtures, holding a few
-- rows as that version wrote them.

PRAGMA user_version=1;
CREATE TABLE devices (
    sensor TEXT NOT NULL, mac TEXT NOT NULL, model TEXT NOT NULL, ip TEXT NOT NULL,
    adapter TEXT NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,
    PRIMARY KEY (sensor, mac)) WITHOUT ROWID;
CREATE TABLE sensors (
    sensor TEXT PRIMARY KEY, last_sequence INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE queue (
    id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, sensor TEXT NOT NULL,
    sequence INTEGER, event TEXT, time INTEGER, mac TEXT NOT NULL, model TEXT, ip TEXT,
    old_ip TEXT, adapter TEXT, old_adapter TEXT, first_seen INTEGER, last_seen INTEGER);
CREATE TABLE losses (
    kind INTEGER PRIMARY KEY, count INTEGER NOT NULL);
INSERT INTO devices(sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486);
INSERT INTO devices(sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496);
INSERT INTO queue(kind, sequence, sensor, time, mac, model, ip, old_ip, adapter, old_adapter, event) VALUES(0, 1, 'fixture', 1765850655113, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '', 'new');
INSERT INTO queue(kind, sequence, sensor, time, mac, model, ip, old_ip, adapter, old_adapter, event) VALUES(0, 2, 'fixture', 1765850655453, '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '', 'new');
INSERT INTO queue(kind, sequence, sensor, time, mac, model, ip, old_ip, adapter, old_adapter, event) VALUES(0, 3, 'fixture', 1765850656143, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '', 'ip-changed');
INSERT INTO queue(kind, sequence, sensor, time, mac, model, ip, old_ip, adapter, old_adapter, event) VALUES(0, 4, 'fixture', 1765850656486, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0', 'moved');
INSERT INTO queue(kind, sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES(1, 'fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486);
INSERT INTO queue(kind, sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES(1, 'fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496);
INSERT INTO queue(kind, sensor, mac, last_seen) VALUES(2, 'fixture', '02:5C:B1:3A:0F:FF', 1765850657777);
INSERT INTO sensors(sensor, last_sequence) VALUES('fixture', 4);
INSERT INTO losses(kind, count) VALUES(2, 5);
