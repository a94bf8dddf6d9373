#pragma once

// The notes store's tables, created by the store's second migration.
//
// Notes keep their small, often-read columns in `notes` (lists read only these) and their body in
// `note_bodies`. `seq` is the internal row number; `id` is the identifier the application sees.
// A note without a space is in the inbox; a note with `deleted_ms` is in the trash. Every save
// moves the replaced version into `note_versions`, so the note row always holds the newest one.
// Tags form a tree of "/"-separated paths: each tag row is one path whose parent is the path
// without its last segment. The search index holds every note's title and body, in or out of
// the trash, under the note's `seq`, and keeps no copy of the text (the store has it).

#include <cstddef>

namespace corelib {

// The migration's SQL. Calling it also makes every connection opened from then on know the
// search tokenizer that the index table needs, so a store can be migrated by whoever opens it.
const char* notesSchemaMigration();

// The migration that gives the search index prefix indexes (see kSearchPrefixIndexSql).
const char* searchPrefixIndexMigration();

// The migration that makes every stored summary again as plain text (see kPlainSummariesSql).
const char* plainSummariesMigration();

// The migration that adds the index of titles alone (see kSearchTitlesSql).
const char* searchTitlesMigration();

// The migration that indexes the notes again for the tokenizer that makes the last character of
// a CJK run a token of its own (see kSearchRunEndsSql).
const char* searchRunEndsMigration();

// The core_meta key of an unfinished search-index rebuild: the last note sequence indexed.
inline constexpr const char* kSearchRebuildMetaKey = "search_rebuild_indexed_through";
// Set while the index holds segments that an index fill left for merging in the background.
inline constexpr const char* kSearchMergeMetaKey = "search_merge_pending";

// Tables made from the others, by triggers or with the search index: a recovered store
// recomputes them, never copies them.
inline constexpr const char* kNotesDerivedTables[] = {"space_counts", "tag_counts",
                                                      "note_search_blocks"};

// Run on a store recovered from a damaged one, whose rows were copied without their links being
// checked: what lost its parent is kept where it can be (a note whose space was lost goes to the
// inbox, one whose body was lost keeps its title with an empty body, a tag whose parent was lost
// becomes a top-level tag) and dropped where it cannot; the search index is rebuilt from the text.
inline constexpr const char* kNotesRecoveryRepairSql = R"sql(
UPDATE notes SET space_id = NULL
    WHERE space_id IS NOT NULL AND space_id NOT IN (SELECT id FROM spaces);
DELETE FROM note_bodies WHERE note_seq NOT IN (SELECT seq FROM notes);
INSERT INTO note_bodies(note_seq, device, meta_json, content)
    SELECT seq, '', '{}', '' FROM notes WHERE seq NOT IN (SELECT note_seq FROM note_bodies);
DELETE FROM note_versions WHERE note_seq NOT IN (SELECT seq FROM notes);
DELETE FROM note_version_layouts WHERE history_id NOT IN (SELECT history_id FROM note_versions);
DELETE FROM note_version_blocks WHERE note_seq NOT IN (SELECT seq FROM notes);
UPDATE tags SET parent_id = NULL
    WHERE parent_id IS NOT NULL AND parent_id NOT IN (SELECT id FROM tags);
DELETE FROM note_tags
    WHERE note_seq NOT IN (SELECT seq FROM notes) OR tag_id NOT IN (SELECT id FROM tags);
DELETE FROM note_shares WHERE note_id NOT IN (SELECT id FROM notes);
INSERT OR REPLACE INTO core_meta(key, value) VALUES('search_rebuild_indexed_through', '0');
UPDATE notes SET summary = tulm_note_summary(
    COALESCE((SELECT content FROM note_bodies WHERE note_seq = notes.seq), ''));
)sql";

inline constexpr const char* kNotesSchemaSql = R"sql(
CREATE TABLE spaces (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    position INTEGER NOT NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE notes (
    seq INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    space_id TEXT REFERENCES spaces(id) ON DELETE SET NULL,
    pinned INTEGER NOT NULL DEFAULT 0,
    updated_ms INTEGER NOT NULL,
    deleted_ms INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT,
    title TEXT NOT NULL,
    summary TEXT NOT NULL,
    history_id TEXT NOT NULL,
    parent_history_id TEXT,
    branch TEXT
);
-- The list orders. `deleted_ms` leads each live index although it is always null there: as an
-- equality column it lets the index both cover the queries and give their order.
CREATE INDEX notes_live_order ON notes(deleted_ms, pinned, updated_ms) WHERE deleted_ms IS NULL;
CREATE INDEX notes_live_space_order ON notes(deleted_ms, space_id, pinned, updated_ms)
    WHERE deleted_ms IS NULL;
CREATE INDEX notes_trash_order ON notes(deleted_ms) WHERE deleted_ms IS NOT NULL;
CREATE INDEX notes_live_recent ON notes(deleted_ms, updated_ms) WHERE deleted_ms IS NULL;

CREATE TABLE note_bodies (
    note_seq INTEGER PRIMARY KEY REFERENCES notes(seq) ON DELETE CASCADE,
    device TEXT NOT NULL,
    meta_json TEXT NOT NULL,
    content TEXT NOT NULL
);

CREATE TABLE note_versions (
    history_id TEXT PRIMARY KEY NOT NULL,
    note_seq INTEGER NOT NULL REFERENCES notes(seq) ON DELETE CASCADE,
    parent_history_id TEXT,
    branch TEXT,
    saved_at TEXT NOT NULL,
    device TEXT NOT NULL,
    space_id TEXT,
    tags TEXT NOT NULL,
    title TEXT NOT NULL,
    meta_json TEXT NOT NULL,
    content TEXT NOT NULL
);
CREATE INDEX note_versions_note ON note_versions(note_seq);

CREATE TABLE tags (
    id INTEGER PRIMARY KEY,
    parent_id INTEGER REFERENCES tags(id),
    name TEXT NOT NULL,
    full_path TEXT NOT NULL UNIQUE
);
CREATE INDEX tags_parent ON tags(parent_id);

-- A link carries its note's place in the lists, kept equal by the trigger below, so a tag's
-- notes come in list order straight from an index.
CREATE TABLE note_tags (
    note_seq INTEGER NOT NULL REFERENCES notes(seq) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags(id),
    position INTEGER NOT NULL,
    space_id TEXT,
    pinned INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    deleted_ms INTEGER,
    PRIMARY KEY (note_seq, tag_id)
) WITHOUT ROWID;
CREATE INDEX note_tags_live_order ON note_tags(tag_id, deleted_ms, pinned, updated_ms)
    WHERE deleted_ms IS NULL;
CREATE INDEX note_tags_live_space_order
    ON note_tags(tag_id, deleted_ms, space_id, pinned, updated_ms) WHERE deleted_ms IS NULL;
CREATE INDEX note_tags_trash_order ON note_tags(tag_id, deleted_ms) WHERE deleted_ms IS NOT NULL;

CREATE TRIGGER notes_sync_tags AFTER UPDATE OF space_id, pinned, updated_ms, deleted_ms ON notes
BEGIN
    UPDATE note_tags SET space_id = NEW.space_id, pinned = NEW.pinned,
        updated_ms = NEW.updated_ms, deleted_ms = NEW.deleted_ms
    WHERE note_seq = NEW.seq;
END;

-- Note counts per space ('' is the inbox) and per tag, space and trash, kept by triggers so
-- counting never walks the notes.
CREATE TABLE space_counts (
    space_key TEXT PRIMARY KEY NOT NULL,
    n INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TRIGGER notes_count_insert AFTER INSERT ON notes WHEN NEW.deleted_ms IS NULL
BEGIN
    INSERT INTO space_counts(space_key, n) VALUES (COALESCE(NEW.space_id, ''), 1)
        ON CONFLICT(space_key) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER notes_count_delete AFTER DELETE ON notes WHEN OLD.deleted_ms IS NULL
BEGIN
    UPDATE space_counts SET n = n - 1 WHERE space_key = COALESCE(OLD.space_id, '');
END;
CREATE TRIGGER notes_count_move AFTER UPDATE OF space_id, deleted_ms ON notes
WHEN OLD.space_id IS NOT NEW.space_id OR (OLD.deleted_ms IS NULL) <> (NEW.deleted_ms IS NULL)
BEGIN
    UPDATE space_counts SET n = n - 1
        WHERE OLD.deleted_ms IS NULL AND space_key = COALESCE(OLD.space_id, '');
    INSERT INTO space_counts(space_key, n) SELECT COALESCE(NEW.space_id, ''), 1
        WHERE NEW.deleted_ms IS NULL
        ON CONFLICT(space_key) DO UPDATE SET n = n + 1;
END;

CREATE TABLE tag_counts (
    tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    space_key TEXT NOT NULL,
    in_trash INTEGER NOT NULL,
    n INTEGER NOT NULL,
    PRIMARY KEY (tag_id, space_key, in_trash)
) WITHOUT ROWID;

CREATE TRIGGER note_tags_count_insert AFTER INSERT ON note_tags
BEGIN
    INSERT INTO tag_counts(tag_id, space_key, in_trash, n)
        VALUES (NEW.tag_id, COALESCE(NEW.space_id, ''), NEW.deleted_ms IS NOT NULL, 1)
        ON CONFLICT(tag_id, space_key, in_trash) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER note_tags_count_delete AFTER DELETE ON note_tags
BEGIN
    UPDATE tag_counts SET n = n - 1
        WHERE tag_id = OLD.tag_id AND space_key = COALESCE(OLD.space_id, '')
          AND in_trash = (OLD.deleted_ms IS NOT NULL);
END;
CREATE TRIGGER note_tags_count_move AFTER UPDATE OF space_id, deleted_ms ON note_tags
WHEN OLD.space_id IS NOT NEW.space_id OR (OLD.deleted_ms IS NULL) <> (NEW.deleted_ms IS NULL)
BEGIN
    UPDATE tag_counts SET n = n - 1
        WHERE tag_id = OLD.tag_id AND space_key = COALESCE(OLD.space_id, '')
          AND in_trash = (OLD.deleted_ms IS NOT NULL);
    INSERT INTO tag_counts(tag_id, space_key, in_trash, n)
        VALUES (NEW.tag_id, COALESCE(NEW.space_id, ''), NEW.deleted_ms IS NOT NULL, 1)
        ON CONFLICT(tag_id, space_key, in_trash) DO UPDATE SET n = n + 1;
END;

CREATE VIRTUAL TABLE notes_fts USING fts5(
    title, content, content='', columnsize=0, tokenize='tulm_words_cjk_pairs');
)sql";

// The search index with prefix indexes for the first one, two and three characters of every
// token, so a query word matches the words it begins without walking every term that starts
// with it. The index keeps no text, so it is made anew and filled by the resumable rebuild,
// which the library starts when it opens the store; searches meanwhile find the notes indexed
// so far.
// The longest of those prefixes, in characters.
inline constexpr size_t kSearchIndexedPrefixChars = 3;
inline constexpr const char* kSearchPrefixIndexSql = R"sql(
DROP TABLE notes_fts;
CREATE VIRTUAL TABLE notes_fts USING fts5(
    title, content, content='', columnsize=0, tokenize='tulm_words_cjk_pairs', prefix='1 2 3');
INSERT OR REPLACE INTO core_meta(key, value)
    SELECT 'search_rebuild_indexed_through', '0' WHERE EXISTS(SELECT 1 FROM notes);
)sql";

// The blocks of long note bodies in the search index. A body of kBlockedBodyBytes or more is
// indexed as rows of its own, one per block (rowids below zero, taken from here), while the
// note's own row holds only its title; a save then rewrites only the blocks it changed. A note
// with no rows here is indexed as one row. A store whose version was set back with its later
// tables kept takes the step again without failing.
inline constexpr const char* kSearchBlocksSql = R"sql(
CREATE TABLE IF NOT EXISTS note_search_blocks (
    fts_row INTEGER PRIMARY KEY,
    note_seq INTEGER NOT NULL,
    position INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS note_search_blocks_note ON note_search_blocks(note_seq, position);
)sql";

// Versions of long bodies kept as blocks. A save keeps the version it replaces; for a body of
// kBlockedBodyBytes or more that version's text is cut into blocks of about 4 KiB where its
// content says (an edit leaves the cuts away from it where they were), each stored once per
// note in `note_version_blocks` (found again by a hash of its text and then compared whole), and
// the version lists its blocks in `note_version_layouts`, its own `content` left empty. Saving a long note again writes only the blocks the save before it
// changed, not the whole old text. A version without a layout keeps its whole text in
// `content`, as every version did before this step.
inline constexpr const char* kVersionBlocksSql = R"sql(
CREATE TABLE IF NOT EXISTS note_version_blocks (
    id INTEGER PRIMARY KEY,
    note_seq INTEGER NOT NULL REFERENCES notes(seq) ON DELETE CASCADE,
    hash INTEGER NOT NULL,
    text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS note_version_blocks_hash ON note_version_blocks(note_seq, hash);
CREATE TABLE IF NOT EXISTS note_version_layouts (
    history_id TEXT PRIMARY KEY NOT NULL
        REFERENCES note_versions(history_id) ON DELETE CASCADE,
    blocks BLOB NOT NULL
) WITHOUT ROWID;
)sql";

// Summaries are plain text; stores before this step kept them escaped for HTML and made them
// with fewer Markdown rules. Each is made again from its note's text
// (NoteSummaryFunction).
inline constexpr const char* kPlainSummariesSql = R"sql(
UPDATE notes SET summary = tulm_note_summary(
    COALESCE((SELECT content FROM note_bodies WHERE note_seq = notes.seq), ''));
)sql";

// The titles alone in an index of their own, beside the index of titles and bodies. A common
// word's list in the whole index runs through nearly every note with every place it holds in the
// body; its title hits, which rank first, come from this index's short lists instead. It holds
// exactly the notes whose own rows the whole index holds, under the same rowid, and is kept in
// the same transactions (SearchStore). Titles are in the store, so the step fills it at once;
// while a rebuild is unfinished the whole index is started over instead, so that both hold the
// same notes. A store whose version was set back with this table kept takes the step again.
inline constexpr const char* kSearchTitlesSql = R"sql(
DROP TABLE IF EXISTS notes_title_fts;
CREATE VIRTUAL TABLE notes_title_fts USING fts5(
    title, content='', columnsize=0, tokenize='tulm_words_cjk_pairs', prefix='1 2 3');
INSERT INTO notes_fts(notes_fts) SELECT 'delete-all'
    WHERE EXISTS(SELECT 1 FROM core_meta WHERE key = 'search_rebuild_indexed_through');
DELETE FROM note_search_blocks
    WHERE EXISTS(SELECT 1 FROM core_meta WHERE key = 'search_rebuild_indexed_through');
UPDATE core_meta SET value = '0' WHERE key = 'search_rebuild_indexed_through';
INSERT INTO notes_title_fts(rowid, title)
    SELECT seq, title FROM notes WHERE title <> ''
        AND NOT EXISTS(SELECT 1 FROM core_meta WHERE key = 'search_rebuild_indexed_through');
)sql";

// The tokenizer gives the last character of each CJK run as a token of its own, which an index
// written before lacks, so a one-character search missed the notes where that character ends a
// run. The index keeps no text: both indexes are emptied (their settings kept) and filled again
// by the resumable rebuild, which the library starts when it opens the store; searches meanwhile
// find the notes indexed so far.
inline constexpr const char* kSearchRunEndsSql = R"sql(
INSERT INTO notes_fts(notes_fts) VALUES('delete-all');
INSERT INTO notes_title_fts(notes_title_fts) VALUES('delete-all');
DELETE FROM note_search_blocks;
INSERT OR REPLACE INTO core_meta(key, value)
    SELECT 'search_rebuild_indexed_through', '0' WHERE EXISTS(SELECT 1 FROM notes);
)sql";

} // namespace corelib
