-- A PostgreSQL inventory of schema 3 as the build of commit 0280951 makes a new one (its SQL taken
-- from that build), holding a few rows as that version wrote them.

CREATE TABLE quillan_schema (version integer NOT NULL);
CREATE TABLE quillan_devices (sensor text NOT NULL DEFAULT '', mac text NOT NULL DEFAULT '', model text NOT NULL DEFAULT '', ip text NOT NULL DEFAULT '', adapter text NOT NULL DEFAULT '', first_seen timestamptz NOT NULL, last_seen timestamptz NOT NULL, state text NOT NULL DEFAULT 'online', changes bigint NOT NULL DEFAULT 0, PRIMARY KEY (mac, sensor));
CREATE TABLE quillan_events (sequence bigint NOT NULL DEFAULT 0, sensor text NOT NULL DEFAULT '', kind text NOT NULL DEFAULT 'new', time timestamptz NOT NULL, mac text NOT NULL DEFAULT '', model text NOT NULL DEFAULT '', ip text NOT NULL DEFAULT '', old_ip text NOT NULL DEFAULT '', adapter text NOT NULL DEFAULT '', old_adapter text NOT NULL DEFAULT '', other_mac text NOT NULL DEFAULT '', silent_since timestamptz NOT NULL, PRIMARY KEY (sensor, sequence));
CREATE INDEX quillan_devices_mac ON quillan_devices (mac);
CREATE INDEX quillan_events_time ON quillan_events (time);
CREATE TABLE quillan_sensor_claims (sensor text PRIMARY KEY, holder text NOT NULL, host text NOT NULL, heard_at timestamptz NOT NULL);
CREATE TABLE quillan_spool_gaps (sensor text NOT NULL DEFAULT '', noted_at timestamptz NOT NULL, events bigint NOT NULL DEFAULT 0, last_seen_updates bigint NOT NULL DEFAULT 0, device_changes bigint NOT NULL DEFAULT 0);
CREATE INDEX quillan_devices_by_mac ON quillan_devices (mac COLLATE "C", sensor COLLATE "C");
CREATE INDEX quillan_devices_by_model ON quillan_devices (model COLLATE "C", mac COLLATE "C", sensor COLLATE "C");
CREATE INDEX quillan_devices_by_ip ON quillan_devices (ip COLLATE "C", mac COLLATE "C", sensor COLLATE "C");
CREATE INDEX quillan_devices_by_state ON quillan_devices (state COLLATE "C", mac COLLATE "C", sensor COLLATE "C");
CREATE INDEX quillan_devices_by_sensor ON quillan_devices (sensor COLLATE "C", mac COLLATE "C");
CREATE INDEX quillan_devices_by_adapter ON quillan_devices (adapter COLLATE "C", mac COLLATE "C", sensor COLLATE "C");
CREATE INDEX quillan_devices_by_first_seen ON quillan_devices (first_seen, mac COLLATE "C", sensor COLLATE "C");
CREATE INDEX quillan_devices_by_last_seen ON quillan_devices (last_seen, mac COLLATE "C", sensor COLLATE "C");
CREATE INDEX quillan_events_by_time ON quillan_events (time, sensor COLLATE "C", sequence);
CREATE INDEX quillan_events_by_kind ON quillan_events (kind COLLATE "C", time, sensor COLLATE "C", sequence);
CREATE INDEX quillan_events_by_mac ON quillan_events (mac COLLATE "C", time, sensor COLLATE "C", sequence);
CREATE INDEX quillan_events_by_sensor ON quillan_events (sensor COLLATE "C", time, sequence);
INSERT INTO quillan_schema VALUES (3);
INSERT INTO quillan_devices(sensor, mac, model, ip, adapter, first_seen, last_seen, state, changes) VALUES('fixture', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', 'eth1', '2025-12-16 02:04:15.113+00', '2025-12-16 02:04:16.486+00', 'online', 2);
INSERT INTO quillan_devices(sensor, mac, model, ip, adapter, first_seen, last_seen, state, changes) VALUES('fixture', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', 'eth0', '2025-12-16 02:04:15.453+00', '2025-12-16 02:04:18.496+00', 'gone', 0);
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(1, 'fixture', 'new', '2025-12-16 02:04:15.113+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.7', '', 'eth0', '', '', '1970-01-01 00:00:00.000+00');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(2, 'fixture', 'new', '2025-12-16 02:04:15.453+00', '02:5C:B1:20:05:00', 'RG73', '10.0.0.20', '', 'eth0', '', '', '1970-01-01 00:00:00.000+00');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(3, 'fixture', 'ip-changed', '2025-12-16 02:04:16.143+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '10.0.0.7', 'eth0', '', '', '1970-01-01 00:00:00.000+00');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(4, 'fixture', 'moved', '2025-12-16 02:04:16.486+00', '02:5C:B1:44:02:00', 'VB85LT', '10.0.0.8', '', 'eth1', 'eth0', '', '1970-01-01 00:00:00.000+00');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(5, 'fixture', 'ip-conflict', '2025-12-16 02:04:17.000+00', '02:5C:B1:20:05:00', 'RG73', '10.0.0.8', '', 'eth0', '', '02:5C:B1:44:02:00', '1970-01-01 00:00:00.000+00');
INSERT INTO quillan_events(sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter, other_mac, silent_since) VALUES(6, 'fixture', 'gone', '2025-12-16 02:04:19.000+00', '02:5C:B1:20:05:00', 'RG73', '10.0.0.21', '', 'eth0', '', '', '2025-12-16 02:04:18.496+00');
INSERT INTO quillan_spool_gaps(sensor, noted_at, events, last_seen_updates, device_changes) VALUES('fixture', '2025-12-16 02:04:21.000+00', 2, 5, 1);
INSERT INTO quillan_sensor_claims VALUES ('fixture', '0123456789abcdef', 'fixture-host', '2025-12-16 02:04:21.000+00');
