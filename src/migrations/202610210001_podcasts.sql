CREATE TABLE podcasts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    profil_id INTEGER NOT NULL REFERENCES profil(id) ON DELETE CASCADE,
    feed_url TEXT NOT NULL,
    title TEXT NOT NULL,
    author TEXT NULL,
    description TEXT NULL,
    image_url TEXT NULL,
    cover_path TEXT NULL,
    link TEXT NULL,
    language TEXT NULL,
    etag TEXT NULL,
    last_modified TEXT NULL,
    checked_at DATETIME NULL,
    auto_download INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (profil_id, feed_url)
);

CREATE TABLE podcast_episodes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    podcast_id INTEGER NOT NULL REFERENCES podcasts(id) ON DELETE CASCADE,
    guid TEXT NOT NULL,
    title TEXT NOT NULL,
    description TEXT NULL,
    summary TEXT NULL,
    published_at DATETIME NULL,
    duration INTEGER NULL,
    audio_url TEXT NOT NULL,
    audio_type TEXT NULL,
    audio_size INTEGER NULL,
    image_url TEXT NULL,
    season INTEGER NULL,
    episode INTEGER NULL,
    file_path TEXT NULL,
    position REAL NOT NULL DEFAULT 0,
    played INTEGER NOT NULL DEFAULT 0,
    played_at DATETIME NULL,
    is_new INTEGER NOT NULL DEFAULT 0,
    UNIQUE (podcast_id, guid)
);

CREATE INDEX idx_podcasts_profil ON podcasts(profil_id);
CREATE INDEX idx_podcast_episodes_published ON podcast_episodes(podcast_id, published_at DESC);
