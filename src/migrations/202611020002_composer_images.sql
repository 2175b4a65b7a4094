CREATE TABLE composer_images (
    name_key TEXT PRIMARY KEY,
    image_url TEXT NOT NULL,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
