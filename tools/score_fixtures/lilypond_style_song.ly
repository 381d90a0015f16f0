% Two staves with tempo changes and Vietnamese lyrics: lilypond writes
% tests/data/notation/lilypond_song.mid from it (notation.sh), and
% lilypond_style_song.mid stands for it (written by hand by
% styled_midi.py in the manner of LilyPond's MIDI output).
\version "2.24.1"
\score {
  <<
    \new Staff = "melodie" \with { midiInstrument = "voice oohs" } {
      \time 4/4 \tempo 4 = 96
      { g'4 a' b'2 | c''4 b' a'2 | \tempo 4 = 120 g'2 e' | \tempo 4 = 80 d'4 e' g'2 }
    }
    \addlyrics { Xin chào cà -- phê sữa đá mùa xuân Hà Nội ơi }
    \new Staff = "bas" \with { midiInstrument = "cello" } {
      \clef bass \time 4/4
      { g,2 c | \tempo 4 = 60 e, g, | c, e, | d, g, }
    }
  >>
  \midi { }
}
