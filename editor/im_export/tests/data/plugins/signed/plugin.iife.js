// An entry its manifest vouches for by digest.
plugin({ id: "io.test.signed", role: "importer", onImport() { return { tracks: [] }; } });
