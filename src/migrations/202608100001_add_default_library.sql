ALTER TABLE library ADD COLUMN is_default INTEGER NOT NULL DEFAULT 0;

-- The library opened at start until now: the first by position, then id.
UPDATE library SET is_default = 1
WHERE id = (SELECT candidate.id FROM library AS candidate
            WHERE candidate.profil_id = library.profil_id
            ORDER BY candidate.position ASC, candidate.id ASC
            LIMIT 1);

CREATE UNIQUE INDEX uniq_library_default_per_profil ON library(profil_id) WHERE is_default = 1;
