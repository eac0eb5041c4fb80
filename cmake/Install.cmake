# Install rules (binary, desktop entry, icons, metainfo).
