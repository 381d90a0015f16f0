// A working script outside every package: an entry "../x.js" must not reach it.
plugin({ id: "io.test.escape", onImport() { return { tracks: [] }; } });
