\version "2.24.1"
% automatically converted by musicxml2ly from song.musicxml
\pointAndClickOff

\include "articulate.ly"

\header {
    title =  "Bài hát"
    }

\layout {
    \context { \Score
        autoBeaming = ##f
        }
    }
PartPOneVoiceOne =  \relative e' {
    \clef "treble" \time 3/4 \key c \major | % 1
    \tempo 4=96 e4 g4 a4 | % 2
    g2 ( f4 ) | % 3
    r2 \tempo 4=120 e4 | % 4
    d2. | % 5
    \tempo 4=75 c2. }

PartPOneVoiceOneLyricsOne =  \lyricmode {\set ignoreMelismata = ##t Xin
    "chào" "các" "bạn" \skip1 "hôm" nay vui
    }


% The score definition
\score {
    <<
        
        \new Staff
        <<
            \set Staff.instrumentName = "Voice"
            
            \context Staff << 
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceOne" {  \PartPOneVoiceOne }
                \new Lyrics \lyricsto "PartPOneVoiceOne" { \set stanza = "1." \PartPOneVoiceOneLyricsOne }
                >>
            >>
        
        >>
    \layout {}
    }
\score {
    \unfoldRepeats \articulate {
        
        \new Staff
        <<
            \set Staff.instrumentName = "Voice"
            
            \context Staff << 
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceOne" {  \PartPOneVoiceOne }
                \new Lyrics \lyricsto "PartPOneVoiceOne" { \set stanza = "1." \PartPOneVoiceOneLyricsOne }
                >>
            >>
        
        }
    \midi {\tempo 4 = 96 }
    }

