-- The software library schema. Loaded on every start of a private server, so every statement
-- here must leave an existing library as it is.
-- Texts compare and sort without regard to letter case, as the servers' default collations do:
-- "Git" and "git" name one entry, and a tag is one tag whatever its case.
-- Every text declares its character set, so that a database or server whose default is another
-- (latin1 on older or plainly set-up servers) holds the library's texts all the same; the texts
-- below are read as UTF-8 whatever the loading client's own setting.
SET NAMES utf8mb4;

CREATE TABLE IF NOT EXISTS software_title (
  sw_id           BIGINT       NOT NULL AUTO_INCREMENT,
  sw_name         VARCHAR(255) NOT NULL,
  sw_version      VARCHAR(64)  NOT NULL DEFAULT '',
  version_num     BIGINT       NOT NULL DEFAULT 0,
  target_platform VARCHAR(32)  NOT NULL,
  file_name       VARCHAR(255) NOT NULL DEFAULT '',
  is_visible      TINYINT      NOT NULL DEFAULT 1,
  rec_time        DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (sw_id),
  -- "name + platform, newest by version_num"
  KEY ix_software_title_newest (sw_name, target_platform, version_num)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS software_tag (
  sw_id  BIGINT       NOT NULL,
  tag_no INT          NOT NULL,
  tag    VARCHAR(255) NOT NULL,
  PRIMARY KEY (sw_id, tag_no),
  KEY ix_software_tag_tag (tag),
  CONSTRAINT fk_software_tag_title FOREIGN KEY (sw_id)
    REFERENCES software_title (sw_id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- part_size is kept beside the bytes, and the index (sw_id, part_size) lets the catalogue sum
-- the sizes from the index alone: reading the size from the row would read the blob too.
CREATE TABLE IF NOT EXISTS software_file_data (
  sw_id     BIGINT     NOT NULL,
  part_no   INT        NOT NULL,
  file_data MEDIUMBLOB NOT NULL,
  part_size INT AS (LENGTH(file_data)) PERSISTENT,
  PRIMARY KEY (sw_id, part_no),
  KEY ix_software_file_data_size (sw_id, part_size),
  CONSTRAINT fk_software_file_data_title FOREIGN KEY (sw_id)
    REFERENCES software_title (sw_id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Size and SHA-256 of each stored file, written in the same transaction as its parts, so that a
-- download can tell the file that was stored from a damaged or incomplete one. Entries without
-- a row here (stored by earlier clients) are checked by their parts alone.
CREATE TABLE IF NOT EXISTS software_file_digest (
  sw_id     BIGINT   NOT NULL,
  file_size BIGINT   NOT NULL,
  sha256    CHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  PRIMARY KEY (sw_id),
  CONSTRAINT fk_software_file_digest_title FOREIGN KEY (sw_id)
    REFERENCES software_title (sw_id) ON DELETE CASCADE
) ENGINE=InnoDB;

-- One row a key that the library's writes hold while they store an entry (its name, version
-- number and platform, or name and platform for the program's published builds: the SHA-256 of
-- them, as the program makes it). A write updates its key's row inside its transaction: a second
-- write of the key waits for the first on one server, and on a cluster, where each node locks
-- only for itself, the two writes of one row fail certification and the later one runs again.
CREATE TABLE IF NOT EXISTS software_entry_key (
  entry_key CHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  saves     BIGINT   NOT NULL DEFAULT 0,
  PRIMARY KEY (entry_key)
) ENGINE=InnoDB;

-- The publisher's signature of a program's build (Ed25519 over its name, platform, version and
-- SHA-256, in hex), written in the same transaction after its parts: a desktop runs or installs
-- a program from the library only with it. A new file takes the old file's signature away.
CREATE TABLE IF NOT EXISTS software_file_signature (
  sw_id     BIGINT    NOT NULL,
  signature CHAR(128) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  PRIMARY KEY (sw_id),
  CONSTRAINT fk_software_file_signature_title FOREIGN KEY (sw_id)
    REFERENCES software_title (sw_id) ON DELETE CASCADE
) ENGINE=InnoDB;

-- Who stored, edited, published or deleted which entry, and when (the server's time). The entry's
-- values are copied, so the record outlives the entry. The rows are written by the triggers
-- below, whatever client or statement makes the change; no library account may write them.
CREATE TABLE IF NOT EXISTS software_audit (
  audit_id        BIGINT       NOT NULL AUTO_INCREMENT,
  audit_time      DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  computer_name   VARCHAR(255) NOT NULL DEFAULT '',
  os_user         VARCHAR(255) NOT NULL DEFAULT '',
  action          VARCHAR(16)  NOT NULL,
  sw_id           BIGINT       NOT NULL,
  sw_name         VARCHAR(255) NOT NULL,
  sw_version      VARCHAR(64)  NOT NULL DEFAULT '',
  target_platform VARCHAR(32)  NOT NULL,
  file_size       BIGINT       NULL,
  sha256          CHAR(64) CHARACTER SET ascii COLLATE ascii_bin NULL,
  PRIMARY KEY (audit_id),
  KEY ix_software_audit_entry (sw_id, audit_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A client that knows nothing of the digest stores a new file without one: its first part takes
-- the old file's digest away, so the new file is checked by its parts alone. This program writes
-- the digest after the parts. A part lost or changed later leaves the digest, which tells.
CREATE TRIGGER IF NOT EXISTS tr_software_file_data_insert AFTER INSERT ON software_file_data FOR EACH ROW
  DELETE FROM software_file_digest WHERE sw_id = NEW.sw_id;
CREATE TRIGGER IF NOT EXISTS tr_software_file_data_insert_signature AFTER INSERT ON software_file_data FOR EACH ROW
  DELETE FROM software_file_signature WHERE sw_id = NEW.sw_id;

-- The record of changes. db_account is the login the server knew (USER(): inside a trigger
-- CURRENT_USER() is the trigger's definer); computer_name and os_user are what the client says of
-- itself (the program's session variables @lanqi_computer and @lanqi_os_user). The statements of
-- one change of the program (its transaction, named by @lanqi_change) make one row, whose action
-- is the weightiest of them: 删除, then 上传 or 发布 (@lanqi_action), then 修改.
ALTER TABLE software_audit ADD COLUMN IF NOT EXISTS db_account VARCHAR(384) NOT NULL DEFAULT '' AFTER os_user;
ALTER TABLE software_audit ADD COLUMN IF NOT EXISTS change_token CHAR(36) CHARACTER SET ascii COLLATE ascii_bin NULL;
ALTER TABLE software_audit ADD COLUMN IF NOT EXISTS connection_id BIGINT NULL;
-- A change is looked for by its token: after each change, and after a commit whose answer was lost.
ALTER TABLE software_audit ADD INDEX IF NOT EXISTS ix_software_audit_change (change_token);

DELIMITER //
-- The entry's values as they stand: its title row is there for every trigger below (a deleted
-- one's trigger runs before it goes).
CREATE OR REPLACE PROCEDURE lanqi_record_change(p_sw_id BIGINT, p_action VARCHAR(16) CHARACTER SET utf8mb4)
  SQL SECURITY DEFINER
BEGIN
  DECLARE v_row BIGINT DEFAULT NULL;
  DECLARE v_name VARCHAR(255) CHARACTER SET utf8mb4 DEFAULT COALESCE((SELECT sw_name FROM software_title WHERE sw_id = p_sw_id), '');
  DECLARE v_version VARCHAR(64) CHARACTER SET utf8mb4 DEFAULT COALESCE((SELECT sw_version FROM software_title WHERE sw_id = p_sw_id), '');
  DECLARE v_platform VARCHAR(32) CHARACTER SET utf8mb4 DEFAULT COALESCE((SELECT target_platform FROM software_title WHERE sw_id = p_sw_id), '');
  -- An entry stored without a digest gets the size of its parts.
  DECLARE v_size BIGINT DEFAULT COALESCE((SELECT file_size FROM software_file_digest WHERE sw_id = p_sw_id),
                                         (SELECT SUM(part_size) FROM software_file_data WHERE sw_id = p_sw_id));
  DECLARE v_sha CHAR(64) CHARACTER SET ascii DEFAULT (SELECT sha256 FROM software_file_digest WHERE sw_id = p_sw_id);
  IF @lanqi_change IS NOT NULL THEN
    SET v_row = (SELECT audit_id FROM software_audit WHERE change_token = @lanqi_change AND sw_id = p_sw_id
                   AND connection_id = CONNECTION_ID() ORDER BY audit_id DESC LIMIT 1);
  END IF;
  IF v_row IS NULL THEN
    INSERT INTO software_audit(computer_name, os_user, db_account, action, sw_id, sw_name, sw_version,
                               target_platform, file_size, sha256, change_token, connection_id)
    VALUES (LEFT(COALESCE(@lanqi_computer, ''), 255), LEFT(COALESCE(@lanqi_os_user, ''), 255), USER(), p_action,
            p_sw_id, v_name, v_version, v_platform, v_size, v_sha, LEFT(@lanqi_change, 36), CONNECTION_ID());
  ELSE
    UPDATE software_audit
       SET action = IF(FIELD(p_action, '修改', '上传', '发布', '删除') >= FIELD(action, '修改', '上传', '发布', '删除'),
                       p_action, action),
           sw_name = v_name, sw_version = v_version, target_platform = v_platform, file_size = v_size, sha256 = v_sha
     WHERE audit_id = v_row;
  END IF;
END//
-- What a change that stores a file is (上传 or 发布, as the program says), else the given action.
CREATE OR REPLACE FUNCTION lanqi_change_action(p_otherwise VARCHAR(16) CHARACTER SET utf8mb4)
  RETURNS VARCHAR(16) CHARACTER SET utf8mb4 NOT DETERMINISTIC NO SQL
  RETURN IF(@lanqi_action IN ('上传', '发布'), @lanqi_action, p_otherwise)//
DELIMITER ;

CREATE OR REPLACE TRIGGER tr_software_title_audit_insert AFTER INSERT ON software_title FOR EACH ROW
  CALL lanqi_record_change(NEW.sw_id, lanqi_change_action('上传'));
CREATE OR REPLACE TRIGGER tr_software_title_audit_update AFTER UPDATE ON software_title FOR EACH ROW
  CALL lanqi_record_change(NEW.sw_id, lanqi_change_action('修改'));
-- Before the row goes, while it and its file can still be read (its parts go with it).
CREATE OR REPLACE TRIGGER tr_software_title_audit_delete BEFORE DELETE ON software_title FOR EACH ROW
  CALL lanqi_record_change(OLD.sw_id, '删除');
CREATE OR REPLACE TRIGGER tr_software_file_digest_audit_insert AFTER INSERT ON software_file_digest FOR EACH ROW
  CALL lanqi_record_change(NEW.sw_id, lanqi_change_action('上传'));
CREATE OR REPLACE TRIGGER tr_software_file_digest_audit_update AFTER UPDATE ON software_file_digest FOR EACH ROW
  CALL lanqi_record_change(NEW.sw_id, lanqi_change_action('修改'));
-- A file's digest goes when its first part is stored again, or when someone deletes it.
CREATE OR REPLACE TRIGGER tr_software_file_digest_audit_delete AFTER DELETE ON software_file_digest FOR EACH ROW
  CALL lanqi_record_change(OLD.sw_id, '修改');
-- The publisher's signature changes with the file or alone: either is a change of the entry.
CREATE OR REPLACE TRIGGER tr_software_file_signature_audit_insert AFTER INSERT ON software_file_signature FOR EACH ROW
  CALL lanqi_record_change(NEW.sw_id, lanqi_change_action('修改'));
CREATE OR REPLACE TRIGGER tr_software_file_signature_audit_update AFTER UPDATE ON software_file_signature FOR EACH ROW
  CALL lanqi_record_change(NEW.sw_id, lanqi_change_action('修改'));
CREATE OR REPLACE TRIGGER tr_software_file_signature_audit_delete AFTER DELETE ON software_file_signature FOR EACH ROW
  CALL lanqi_record_change(OLD.sw_id, '修改');

-- Libraries made when texts compared exactly get the case-blind collation (once).
SET @lanqi_binary := (SELECT COUNT(*) FROM information_schema.COLUMNS
                      WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN ('software_title', 'software_tag')
                        AND COLLATION_NAME = 'utf8mb4_nopad_bin');
SET @lanqi_sql := IF(@lanqi_binary > 0,
  'ALTER TABLE software_title CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci', 'DO 0');
PREPARE lanqi_step FROM @lanqi_sql; EXECUTE lanqi_step;
SET @lanqi_sql := IF(@lanqi_binary > 0,
  'ALTER TABLE software_tag CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci', 'DO 0');
PREPARE lanqi_step FROM @lanqi_sql; EXECUTE lanqi_step;
SET @lanqi_sql := IF(@lanqi_binary > 0,
  'ALTER TABLE software_file_data CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci', 'DO 0');
PREPARE lanqi_step FROM @lanqi_sql; EXECUTE lanqi_step;
DEALLOCATE PREPARE lanqi_step;

-- The catalogue: visible entries only (the program's own builds and the daemon builds are
-- stored hidden). size_MB in MiB; tags joined with commas in tag_no order, NULL without tags.
CREATE OR REPLACE VIEW vwSoftwares AS
SELECT t.sw_id, t.sw_name, t.sw_version, t.version_num, t.target_platform, t.file_name, t.rec_time,
       CAST(COALESCE((SELECT SUM(d.part_size) FROM software_file_data d WHERE d.sw_id = t.sw_id), 0) / 1048576
            AS DECIMAL(14, 4)) AS size_MB,
       (SELECT GROUP_CONCAT(g.tag ORDER BY g.tag_no SEPARATOR ',') FROM software_tag g WHERE g.sw_id = t.sw_id)
         AS tags
FROM software_title t
WHERE t.is_visible <> 0;
