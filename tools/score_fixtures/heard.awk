# Reads midicsv's text of a MIDI file and prints each note as a player hears
# it, "part key start length" with the ticks at 480 per quarter (halves
# up), the part being the n-th track that holds notes (from 0), and each
# Lyric event as "lyric TEXT", in the file's order:
#   midicsv FILE | awk -f heard.awk
BEGIN { FS = ", " }
function at480(tick) { return int((tick * 480 + int(division / 2)) / division) }
$3 == "Header" { division = $6 + 0 }
$3 == "Start_track" { track = $1 + 0 }
($3 == "Note_on_c" || $3 == "Note_off_c") {
  slot = track SUBSEP $4 SUBSEP $5
  if ($3 == "Note_on_c" && $6 + 0 > 0) {
    on[slot] = $2 + 0
    if (!(track in part)) { part[track] = parts++ }
  } else if (slot in on) {
    start = at480(on[slot])
    print part[track], $5, start, at480($2 + 0) - start
    delete on[slot]
  }
}
$3 == "Lyric_t" {
  text = $0
  sub(/^[^"]*"/, "", text)
  sub(/"$/, "", text)
  print "lyric", text
}
