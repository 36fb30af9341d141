-- The store delivered with the program: the settings row and the upload queue.
-- Every value is text to the program.
CREATE TABLE web (
    id     TEXT,
    domain TEXT,   -- the site code
    do_url TEXT,   -- the program address
    path   TEXT    -- the site path, between host and page name
);

CREATE TABLE upload_files (
    file   TEXT,   -- full local path of the picture
    path   TEXT,   -- category value, sent as web_sort
    reason TEXT    -- why the last attempt failed: nothing, no path, false
);
-- Every queue operation finds its rows by file.
CREATE INDEX upload_files_file ON upload_files (file);

-- An empty site code sends a new user to the settings window first.
INSERT INTO web (id, domain, do_url, path) VALUES ('web', '', '', '/');
