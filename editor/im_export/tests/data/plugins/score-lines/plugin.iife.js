// A score as text, one note a line: "key start end lyric".
plugin({
  id: "io.test.lines",
  version: "1.0.0",
  name: "Score lines",
  role: "importer",
  members: [
    {
      id: ".lines",
      name: "Score lines",
      extensions: ["lines", "txt"],
      onImport(ctx) {
        const notes = ctx.content
          .split("\n")
          .filter((line) => line !== "")
          .map((line) => {
            const [key, start, end, lyric] = line.split(" ");
            return { pitch: Number(key), startTick: Number(start), endTick: Number(end), lyric };
          });
        return {
          tracks: [{ castId: "lines-cast", notes }],
          diagnostics: [{ code: "lines", message: notes.length + " notes in " + ctx.filename }],
        };
      },
      onExport(ctx) {
        const lines = ctx.tracks.flatMap((track) =>
          track.notes.map((n) => [n.pitch, n.startTick, n.endTick, n.lyric].join(" ") + "\n"),
        );
        return { content: lines.join("") };
      },
    },
    {
      id: ".format",
      onExport(ctx) {
        return { bytes: new TextEncoder().encode(ctx.format + " " + ctx.tracks.length) };
      },
    },
  ],
});
