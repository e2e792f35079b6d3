-- A PostgreSQL inventory of schema 2 as the build of commit 38610b8 makes a new one (its SQL taken
-- from that build), holding a few rows as that version wrote them.

CREATE TABLE quillan_schema (version integer NOT NULL);
CREATE TABLE quillan_devices (sensor text NOT NULL DEFAULT '', mac text NOT NULL DEFAULT '', model text NOT NULL DEFAULT '', ip text NOT NULL DEFAULT '', adapter text NOT NULL DEFAULT '', first_seen timestamptz NOT NULL, last_seen timestamptz NOT NULL, state text NOT NULL DEFAULT 'online', PRIMARY KEY (mac, sensor));
CREATE TABLE quillan_events (sequence bigint NOT NULL DEFAULT 0, sensor text NOT NULL DEFAULT '', kind text NOT NULL DEFAULT 'new', time timestamptz NOT NULL, mac text NOT NULL DEFAULT '', model text NOT NULL DEFAULT '', ip text NOT NULL DEFAULT '', old_ip text NOT NULL DEFAULT '', adapter text NOT NULL DEFAULT '', old_adapter text NOT NULL DEFAULT '', other_mac text NOT NULL DEFAULT '', PRIMARY KEY (sensor, sequence));
CREATE INDEX quillan_devices_mac ON quillan_devices (mac);
CREATE INDEX quillan_events_time ON quillan_events (time);
INSERT INTO quillan_schema VALUES (2);
INSERT INTO quillan_devices(sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', '2025-12-16 02:04:15.113+00', '2025-12-16 02:04:16.486+00', 'online');
INSERT INTO quillan_devices(sensor, mac, model, ip, adapter, first_seen, last_seen, state) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', '2025-12-16 02:04:15.453+00', '2025-12-16 02:04:18.496+00', 'gone');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(1, 'fixture', 'new', '2025-12-16 02:04:15.113+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '', '');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(2, 'fixture', 'new', '2025-12-16 02:04:15.453+00', '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '', '');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(3, 'fixture', 'ip-changed', '2025-12-16 02:04:16.143+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '', '');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(4, 'fixture', 'moved', '2025-12-16 02:04:16.486+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0', '');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac) VALUES(5, 'fixture', 'ip-conflict', '2025-12-16 02:04:17.000+00', '02:5C:B1:20:05:00', 'RG73', '10.0.0.8', '', 'eth0', '', '02:5C:B1:44:02:00');
