-- The library's two roles, with least privilege. Loaded after schema.sql, in the library's
-- database, by an administrator (scripts/private-mariadb loads it on every start):
--   lanqi_reader      for the desktops' configuration: the catalogue, downloads, install,
--                     upgrade, the daemon's installation, the Git download;
--   lanqi_technician  for the technicians' configuration: everything a reader may, and storing,
--                     editing, deleting and publishing entries.
-- Nobody writes the record of changes: the triggers do, with their definer's rights.
CREATE ROLE IF NOT EXISTS lanqi_reader;
GRANT SELECT ON software_title TO lanqi_reader;
GRANT SELECT ON software_tag TO lanqi_reader;
GRANT SELECT ON software_file_data TO lanqi_reader;
GRANT SELECT ON software_file_digest TO lanqi_reader;
GRANT SELECT ON software_file_signature TO lanqi_reader;
GRANT SELECT ON vwSoftwares TO lanqi_reader;
-- The entries' key rows are hashes; reading them lets a refused write name what it lacks.
GRANT SELECT ON software_entry_key TO lanqi_reader;

CREATE ROLE IF NOT EXISTS lanqi_technician;
GRANT lanqi_reader TO lanqi_technician;
GRANT INSERT, UPDATE, DELETE ON software_title TO lanqi_technician;
GRANT INSERT, UPDATE, DELETE ON software_tag TO lanqi_technician;
GRANT INSERT, UPDATE, DELETE ON software_file_data TO lanqi_technician;
GRANT INSERT, UPDATE, DELETE ON software_file_digest TO lanqi_technician;
GRANT INSERT, UPDATE, DELETE ON software_file_signature TO lanqi_technician;
GRANT INSERT, UPDATE ON software_entry_key TO lanqi_technician;
GRANT SELECT ON software_audit TO lanqi_technician;
