-- A SQLite inventory of schema 4 as the build of commit 492cbf4 makes a new one (its SQL taken
-- from that build), holding a few rows as that version wrote them.

PRAGMA application_id=1363758678;
PRAGMA user_version=4;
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
CREATE TABLE heartbeat(sensor TEXT NOT NULL DEFAULT '', time INTEGER NOT NULL DEFAULT 0, started INTEGER NOT NULL DEFAULT 0, running INTEGER NOT NULL DEFAULT 0, listening TEXT NOT NULL DEFAULT '', lost TEXT NOT NULL DEFAULT '', frames INTEGER NOT NULL DEFAULT 0, drops INTEGER NOT NULL DEFAULT 0, events INTEGER NOT NULL DEFAULT 0, spool_backlog INTEGER NOT NULL DEFAULT -1, database_away_since INTEGER NOT NULL DEFAULT 0, database_refusal TEXT NOT NULL DEFAULT '', PRIMARY KEY(sensor)) WITHOUT ROWID;
CREATE TABLE device_tally(sensor TEXT NOT NULL, state TEXT NOT NULL, model TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY(sensor, state, model)) WITHOUT ROWID;
CREATE TABLE event_tally(sensor TEXT NOT NULL, kind TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY(sensor, kind)) WITHOUT ROWID;
INSERT INTO device_tally SELECT sensor, state, model, count(*) FROM device GROUP BY sensor, state, model;
INSERT INTO event_tally SELECT sensor, kind, count(*) FROM event GROUP BY sensor, kind;
CREATE TRIGGER device_tally_insert AFTER INSERT ON device BEGIN INSERT INTO device_tally SELECT new.sensor, new.state, new.model, 0 WHERE NOT EXISTS  (SELECT 1 FROM device_tally   WHERE sensor = new.sensor AND state = new.state AND model = new.model); UPDATE device_tally SET n = n + 1  WHERE sensor = new.sensor AND state = new.state AND model = new.model; END;
CREATE TRIGGER device_tally_delete AFTER DELETE ON device BEGIN UPDATE device_tally SET n = n - 1  WHERE sensor = old.sensor AND state = old.state AND model = old.model; END;
CREATE TRIGGER device_tally_update AFTER UPDATE OF sensor, state, model ON device WHEN old.sensor IS NOT new.sensor OR old.state IS NOT new.state OR old.model IS NOT new.model BEGIN UPDATE device_tally SET n = n - 1  WHERE sensor = old.sensor AND state = old.state AND model = old.model; INSERT INTO device_tally SELECT new.sensor, new.state, new.model, 0 WHERE NOT EXISTS  (SELECT 1 FROM device_tally   WHERE sensor = new.sensor AND state = new.state AND model = new.model); UPDATE device_tally SET n = n + 1  WHERE sensor = new.sensor AND state = new.state AND model = new.model; END;
CREATE TRIGGER event_tally_insert AFTER INSERT ON event BEGIN INSERT INTO event_tally SELECT new.sensor, new.kind, 0 WHERE NOT EXISTS  (SELECT 1 FROM event_tally WHERE sensor = new.sensor AND kind = new.kind); UPDATE event_tally SET n = n + 1 WHERE sensor = new.sensor AND kind = new.kind; END;
CREATE TRIGGER event_tally_delete AFTER DELETE ON event BEGIN UPDATE event_tally SET n = n - 1 WHERE sensor = old.sensor AND kind = old.kind; END;
CREATE INDEX device_by_sensor_last_seen ON device(sensor, last_seen, mac);
ANALYZE;
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state, changes) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', 1765850655113, 1765850656486, 'online', 2);
INSERT INTO device(sensor, mac, model, ip, adapter, first_seen, last_seen, state, changes) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', 1765850655453, 1765850658496, 'gone', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(1, 'fixture', 'new', 1765850655113, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(2, 'fixture', 'new', 1765850655453, '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(3, 'fixture', 'ip-changed', 1765850656143, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(4, 'fixture', 'moved', 1765850656486, '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0', '', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(5, 'fixture', 'ip-conflict', 1765850657000, '02:5C:B1:20:05:00', 'RG73', '10.0.0.8', '', 'eth0', '', '02:5C:B1:44:02:00', 0);
INSERT INTO event(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(6, 'fixture', 'gone', 1765850659000, '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', '', 'eth0', '', '', 1765850658496);
INSERT INTO heartbeat(sensor, time, started, running, listening, lost, frames, drops, events, spool_backlog, database_away_since, database_refusal) VALUES('fixture', 1765850660000, 1765850650000, 1, 'eth0 eth1', '', 120, 3, 6, 0, 0, '');
