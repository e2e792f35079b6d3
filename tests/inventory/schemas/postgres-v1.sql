-- A PostgreSQL inventory of schema 1, the first release (the build of commit cd1b08a): its
-- tables as in that release's files in tests/inventory/fixtures, holding a few
-- rows as that version wrote them.

CREATE TABLE quillan_schema (version integer NOT NULL);
CREATE TABLE quillan_devices (sensor text NOT NULL, mac text NOT NULL, model text NOT NULL, ip text NOT NULL, adapter text NOT NULL, first_seen timestamp with time zone NOT NULL, last_seen timestamp with time zone NOT NULL, PRIMARY KEY (sensor, mac));
CREATE TABLE quillan_events (sensor text NOT NULL, sequence bigint NOT NULL, kind text NOT NULL, "time" timestamp with time zone NOT NULL, mac text NOT NULL, model text NOT NULL, ip text NOT NULL, old_ip text NOT NULL, adapter text NOT NULL, old_adapter text NOT NULL, PRIMARY KEY (sensor, sequence));
CREATE INDEX quillan_devices_mac ON quillan_devices (mac);
CREATE INDEX quillan_events_time ON quillan_events ("time");
INSERT INTO quillan_schema VALUES (1);
INSERT INTO quillan_devices(sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', '2025-12-16 02:04:15.113+00', '2025-12-16 02:04:16.486+00');
INSERT INTO quillan_devices(sensor, mac, model, ip, adapter, first_seen, last_seen) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', '2025-12-16 02:04:15.453+00', '2025-12-16 02:04:18.496+00');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(1, 'fixture', 'new', '2025-12-16 02:04:15.113+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(2, 'fixture', 'new', '2025-12-16 02:04:15.453+00', '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(3, 'fixture', 'ip-changed', '2025-12-16 02:04:16.143+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter) VALUES(4, 'fixture', 'moved', '2025-12-16 02:04:16.486+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0');
