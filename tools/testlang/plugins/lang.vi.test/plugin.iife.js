// lang.vi.test: a small Vietnamese language module for the editor's tests.
// It reads each note's lyric into syllables, lays their phones out over the
// notes, and finalises a plan into engine rows. Every later planning test
// relies on its behaviour, so change it only together with those tests.
(function () {
  "use strict";

  const ID = "lang.vi.test";
  const VERSION = "0.1.0";
  const LANGUAGE_PROTOCOL = "velmora.language/v2";
  const TRACK_SCHEMA = "velmora.track/v2";
  const SCORE_KIND = "vudazide_sinsy_v1";
  const MIN = 50000;
  // Cents per tone: the onset's, the toned vowel's middle, and the rest's.
  const CENTS = [[0, 0, 0], [-30, 10, 60], [0, -40, -80], [0, -70, -20], [-10, -50, 100], [-20, -80, -120]];
  const MS = 10000;

  const ENGINE_PHONES = [
    "a", "b", "br", "by", "ch", "cl", "d", "dy", "e", "f", "g", "gy", "h", "hy",
    "i", "j", "k", "ky", "m", "my", "n", "N", "ny", "o", "p", "pau", "py", "r",
    "ry", "s", "sh", "sil", "t", "ts", "ty", "u", "v", "w", "y", "z",
  ];
  const NOTE_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"];

  // Unicode White_Space, not JavaScript's \s.
  const WHITE = "\\t\\n\\u000b\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
  const TRIM = new RegExp("^[" + WHITE + "]+|[" + WHITE + "]+$", "g");
  const WORD_BREAK = new RegExp("[" + WHITE + "\\-_~]+");
  const NOT_WORD_LETTER = /[^a-z\u0111\u0300-\u036f]/g;

  const TONE_MARKS = {"\u0301": 1, "\u0300": 2, "\u0309": 3, "\u0303": 4, "\u0323": 5};
  const KEPT_MARKS = ["\u0302", "\u0306", "\u031b"];
  const VOWEL_LETTERS = "aăâeêioôơuưy";

  const ONSETS = {
    b: ["b"], f: ["f"], g: ["g"], h: ["h"], j: ["j"], k: ["k"], m: ["m"], n: ["n"],
    p: ["p"], r: ["r"], s: ["s"], t: ["t"], v: ["v"], w: ["w"], z: ["z"],
    c: ["k"], ch: ["ch"], tr: ["ch"], d: ["z"], gi: ["z"], "đ": ["d"],
    gh: ["g"], ng: ["g"], ngh: ["g"], kh: ["h"], l: ["r"], nh: ["ny"], ph: ["f"],
    qu: ["k", "w"], th: ["t"], x: ["s"],
  };
  const CODAS = {m: "N", n: "N", ng: "N", nh: "N", c: "cl", ch: "cl", p: "cl", t: "cl"};

  const P = "pre";
  const A = "anchor";
  const T = "tail";
  const CLUSTERS = {};
  function cluster(spellings, phones) {
    for (const spelling of spellings.split(" ")) {
      CLUSTERS[spelling] = phones;
    }
  }
  cluster("a ă â", [["a", A]]);
  cluster("e ê", [["e", A]]);
  cluster("i y", [["i", A]]);
  cluster("o ô ơ oo", [["o", A]]);
  cluster("u ư", [["u", A]]);
  cluster("ai ay ây", [["a", A], ["i", T]]);
  cluster("ao", [["a", A], ["o", T]]);
  cluster("au âu", [["a", A], ["u", T]]);
  cluster("eo", [["e", A], ["o", T]]);
  cluster("êu", [["e", A], ["u", T]]);
  cluster("iu", [["i", A], ["u", T]]);
  cluster("oi ôi ơi", [["o", A], ["i", T]]);
  cluster("ui ưi", [["u", A], ["i", T]]);
  cluster("ưu", [["u", A], ["u", T]]);
  cluster("ia", [["i", A], ["a", A]]);
  cluster("iê yê", [["i", A], ["e", A]]);
  cluster("ua ưa", [["u", A], ["a", A]]);
  cluster("uô ươ", [["u", A], ["o", A]]);
  cluster("oa oă uâ", [["w", P], ["a", A]]);
  cluster("oe uê", [["w", P], ["e", A]]);
  cluster("uơ", [["w", P], ["o", A]]);
  cluster("uy", [["w", P], ["i", A]]);
  cluster("iêu yêu", [["i", A], ["e", A], ["u", T]]);
  cluster("oai oay uây", [["w", P], ["a", A], ["i", T]]);
  cluster("oao", [["w", P], ["a", A], ["o", T]]);
  cluster("oeo", [["w", P], ["e", A], ["o", T]]);
  cluster("uôi ươi", [["u", A], ["o", A], ["i", T]]);
  cluster("ươu", [["u", A], ["o", A], ["u", T]]);
  cluster("uya", [["w", P], ["i", A], ["a", A]]);
  cluster("uyê", [["w", P], ["i", A], ["e", A]]);
  cluster("uyu", [["w", P], ["i", A], ["u", T]]);

  const PART = {pre: "onset", anchor: "nucleus", tail: "coda"};

  const CONTROLS = [
    {
      key: "consonantMs", type: "number", default: 60, min: 20, max: 200, step: 5,
      label: "Consonant length", help: "Length of each onset consonant, in milliseconds.",
      cacheScope: "timing_and_later", stages: ["plan"],
    },
    {
      key: "codaMs", type: "number", default: 80, min: 20, max: 300, step: 5,
      label: "Final consonant length",
      help: "Length of each final consonant or glide, in milliseconds.",
      cacheScope: "timing_and_later", stages: ["plan"],
    },
    {
      key: "showPhoneSplits", type: "boolean", default: true, label: "Show tone splits",
      help: "Show the two or three segments of a toned vowel as separate phones.",
      cacheScope: "mix_only", stages: ["timing"],
    },
  ];

  // ---- diagnostics ------------------------------------------------------

  function diagnostic(list, severity, code, message, ownerId, phoneId) {
    const entry = {severity: severity, code: code, message: message};
    if (ownerId !== undefined) {
      entry.ownerId = ownerId;
    }
    if (phoneId !== undefined) {
      entry.phoneId = phoneId;
    }
    list.push(entry);
  }

  function refusal(kind, message) {
    return {kind: kind, message: message};
  }

  // ---- parameters and lexicon -------------------------------------------

  function lengthParameter(params, key, diagnostics) {
    const control = CONTROLS.find(function (c) { return c.key === key; });
    const value = params === null || typeof params !== "object" ? undefined : params[key];
    if (typeof value === "number" && Number.isFinite(value) && value >= control.min &&
        value <= control.max) {
      return Math.round(value * MS);
    }
    diagnostic(diagnostics, "warning", "vi.parameter",
               key + " must be a number from " + control.min + " to " + control.max +
                   "; using " + control.default);
    return control.default * MS;
  }

  // The lexicon's words as syllables of phones, or a refusal text.
  function readLexicon() {
    const files = typeof file === "object" && file !== null ? file[ID] : undefined;
    const bytes = files === undefined ? undefined : files["lexicon.json"];
    if (bytes === undefined) {
      return {words: {}};
    }
    let parsed;
    try {
      parsed = JSON.parse(new TextDecoder().decode(bytes));
    } catch (e) {
      return {error: "lexicon.json: " + String(e && e.message)};
    }
    const words = parsed !== null && typeof parsed === "object" ? parsed.words : undefined;
    if (words === null || typeof words !== "object" || Array.isArray(words)) {
      return {error: "lexicon.json: `words` must be an object"};
    }
    for (const word of Object.keys(words)) {
      const syllables = words[word];
      if (!Array.isArray(syllables)) {
        return {error: "lexicon.json: `" + word + "` must be a list of syllables"};
      }
      for (const syllable of syllables) {
        if (!Array.isArray(syllable)) {
          return {error: "lexicon.json: `" + word + "` must be a list of syllables"};
        }
        for (const phone of syllable) {
          if (!ENGINE_PHONES.includes(phone)) {
            return {error: "lexicon.json: `" + word + "` names unknown phone `" + String(phone) + "`"};
          }
        }
      }
    }
    return {words: words};
  }

  // ---- reading lyrics ---------------------------------------------------

  // The syllable of a phone list by the override rule: phones before the
  // first vowel are the onset, vowels from there on the nucleus, the others
  // the coda; without a vowel all are coda.
  function lexiconSyllable(phones, text) {
    const vowels = ["a", "e", "i", "o", "u"];
    const first = phones.findIndex(function (p) { return vowels.includes(p); });
    const out = [];
    phones.forEach(function (phone, i) {
      const role = first < 0 ? T : i < first ? P : vowels.includes(phone) ? A : T;
      out.push({phone: phone, role: role});
    });
    return {phones: ordered(out), tone: 0, text: text};
  }

  function ordered(phones) {
    return phones.filter(function (p) { return p.role === P; })
        .concat(phones.filter(function (p) { return p.role === A; }))
        .concat(phones.filter(function (p) { return p.role === T; }));
  }

  function wordSyllable(word, ownerId, diagnostics) {
    const decomposed = word.normalize("NFD");
    let tone = 0;
    let marks = 0;
    let bare = "";
    for (const ch of decomposed) {
      if (TONE_MARKS[ch] !== undefined) {
        marks += 1;
        if (marks === 1) {
          tone = TONE_MARKS[ch];
        } else if (marks === 2) {
          diagnostic(diagnostics, "warning", "vi.two-tones",
                     "`" + word + "` has more than one tone mark; the first counts", ownerId);
        }
        continue;
      }
      const code = ch.codePointAt(0);
      if (code >= 0x300 && code <= 0x36f && !KEPT_MARKS.includes(ch)) {
        continue;
      }
      bare += ch;
    }
    bare = bare.normalize("NFC");

    let onset = [];
    let at = 0;
    for (const length of [3, 2, 1]) {
      const head = bare.slice(0, length);
      if (head.length === length && ONSETS[head] !== undefined) {
        onset = ONSETS[head];
        at = length;
        break;
      }
    }
    if (bare.startsWith("gi") && at === 2 && !VOWEL_LETTERS.includes(bare.charAt(2) || "-")) {
      at = 1;
    }
    let end = at;
    while (end < bare.length && VOWEL_LETTERS.includes(bare.charAt(end))) {
      end += 1;
    }
    const vowels = bare.slice(at, end);
    const coda = bare.slice(end);
    const nucleus = CLUSTERS[vowels];
    if (vowels === "" || nucleus === undefined || (coda !== "" && CODAS[coda] === undefined)) {
      diagnostic(diagnostics, "warning", "vi.unreadable",
                 "`" + word + "` is not a Vietnamese syllable; singing it as a", ownerId);
      return {phones: [{phone: "a", role: A}], tone: tone, text: word};
    }
    const phones = onset.map(function (p) { return {phone: p, role: P}; });
    for (const [phone, role] of nucleus) {
      phones.push({phone: phone, role: role});
    }
    if (coda !== "") {
      phones.push({phone: CODAS[coda], role: T});
    }
    return {phones: ordered(phones), tone: tone, text: word};
  }

  // The syllables of a note's lyric; an empty list marks a continuation.
  function readLyric(lyric, lexicon, ownerId, diagnostics) {
    if (typeof lyric !== "string") {
      return [];
    }
    const trimmed = lyric.replace(TRIM, "");
    if (trimmed === "" || trimmed === "+" || trimmed === "-") {
      return [];
    }
    const syllables = [];
    for (const piece of trimmed.normalize("NFC").toLowerCase().split(WORD_BREAK)) {
      const word = piece.normalize("NFD").replace(NOT_WORD_LETTER, "").normalize("NFC");
      if (word === "") {
        continue;
      }
      if (Object.prototype.hasOwnProperty.call(lexicon, word)) {
        for (const phones of lexicon[word]) {
          syllables.push(lexiconSyllable(phones, word));
        }
      } else {
        syllables.push(wordSyllable(word, ownerId, diagnostics));
      }
    }
    return syllables;
  }

  // ---- time -------------------------------------------------------------

  function validBpm(bpm) {
    return typeof bpm === "number" && Number.isFinite(bpm) && bpm > 0;
  }

  function roundHalfAway(x) {
    const whole = Math.trunc(x);
    return Math.abs(x - whole) >= 0.5 ? whole + Math.sign(x) : whole;
  }

  // Ticks to 100 ns units exactly as the engine converts authored ticks.
  function timeline(track, diagnostics) {
    const ppq = typeof track.ppq === "number" && track.ppq > 0 ? track.ppq : 1;
    const points = (Array.isArray(track.tempoMap) ? track.tempoMap : [])
        .map(function (p, i) { return {tick: p.tick, bpm: p.bpm, i: i}; })
        .sort(function (a, b) { return a.tick - b.tick || a.i - b.i; });
    let warned = false;
    const bpmOf = function (point) {
      if (validBpm(point.bpm)) {
        return point.bpm;
      }
      if (!warned) {
        warned = true;
        diagnostic(diagnostics, "warning", "vi.tempo", "a tempo that is not a positive number counts as 120 bpm");
      }
      return 120;
    };
    for (const point of points) {
      bpmOf(point);
    }
    const segment = function (from, to, bpm) {
      return (to - from) * 600000000 / (bpm * ppq);
    };
    return function (tick) {
      if (points.length === 0) {
        return roundHalfAway(segment(0, tick, 120));
      }
      let start = 0;
      let bpm = bpmOf(points[0]);
      let sum = 0;
      for (let i = 1; i < points.length && points[i].tick < tick; ++i) {
        sum += segment(start, points[i].tick, bpm);
        start = points[i].tick;
        bpm = bpmOf(points[i]);
      }
      sum += segment(start, tick, bpm);
      return roundHalfAway(sum);
    };
  }

  // ---- layout -----------------------------------------------------------

  function lengths(phones, d, consonant, coda, hasNucleus) {
    const onsets = phones.filter(function (p) { return p.role === P; }).length;
    const tails = phones.filter(function (p) { return p.role === T; }).length;
    const third = Math.floor(d / 3);
    const onsetLength = onsets > 0 ? Math.min(consonant, Math.floor(third / onsets)) : 0;
    const codaLength = tails > 0 ? Math.min(coda, Math.floor(third / tails)) : 0;
    const rest = d - onsets * onsetLength - tails * codaLength;
    const anchors = phones.filter(function (p) { return p.role === A; }).length;
    const out = [];
    let anchorSeen = 0;
    let tailSeen = 0;
    for (const phone of phones) {
      if (phone.role === P) {
        out.push(onsetLength);
      } else if (phone.role === T) {
        tailSeen += 1;
        out.push(!hasNucleus && tailSeen === tails ? codaLength + rest : codaLength);
      } else {
        anchorSeen += 1;
        if (anchors === 1) {
          out.push(rest);
        } else if (anchorSeen === 1) {
          out.push(Math.floor(rest * 2 / 3));
        } else {
          out.push(rest - Math.floor(rest * 2 / 3));
        }
      }
    }
    return out;
  }

  // Places phones over [start, start + d); when one would be shorter than
  // MIN only `keep` stays, over the whole span.
  function place(phones, start, d, consonant, coda, keep, ownerId, diagnostics) {
    if (d <= 0) {
      return [];
    }
    const hasNucleus = phones.some(function (p) { return p.role === A; });
    const spans = lengths(phones, d, consonant, coda, hasNucleus);
    if (spans.some(function (s) { return s < MIN; })) {
      if (phones.length > 1) {
        diagnostic(diagnostics, "info", "vi.too-short", "too short for every phone; keeping one", ownerId);
      }
      return [Object.assign({}, keep, {start: start, end: start + d})];
    }
    const out = [];
    let at = start;
    phones.forEach(function (phone, i) {
      out.push(Object.assign({}, phone, {start: at, end: at + spans[i]}));
      at += spans[i];
    });
    return out;
  }

  function holdOf(syllable) {
    const anchors = syllable.phones.filter(function (p) { return p.role === A; });
    return anchors.length > 0 ? anchors[anchors.length - 1].phone
                              : syllable.phones[syllable.phones.length - 1].phone;
  }

  function firstKept(phones) {
    const anchor = phones.find(function (p) { return p.role === A; });
    return anchor !== undefined ? anchor : phones[0];
  }

  function layRun(run, consonant, coda, diagnostics) {
    const first = run.notes[0];
    const k = run.syllables.length;
    const d = first.end - first.start;
    const continued = run.notes.length > 1;
    const last = run.syllables[k - 1];
    const lastHasNucleus = last.phones.some(function (p) { return p.role === A; });
    const moved = continued && lastHasNucleus ? last.phones.filter(function (p) { return p.role === T; }) : [];
    run.syllables.forEach(function (syllable, j) {
      const s = first.start + Math.floor(d * j / k);
      const e = first.start + Math.floor(d * (j + 1) / k);
      let phones = syllable.phones.map(function (p) {
        return {phone: p.phone, role: p.role, part: p.part || PART[p.role], syllable: syllable};
      });
      if (j === k - 1 && moved.length > 0) {
        phones = phones.filter(function (p) { return p.role !== T; });
      }
      const placed = place(phones, s, e - s, consonant, coda, firstKept(phones), first.id, diagnostics);
      first.phones.push(...placed);
    });
    const hold = holdOf(last);
    run.notes.slice(1).forEach(function (note, i) {
      const isLast = i === run.notes.length - 2;
      const holdPhone = {phone: hold, role: A, part: "hold", syllable: last};
      const phones = [holdPhone];
      if (isLast) {
        for (const p of moved) {
          phones.push({phone: p.phone, role: T, part: PART[T], syllable: last});
        }
      }
      note.phones.push(...place(phones, note.start, note.end - note.start, consonant, coda, holdPhone,
                                note.id, diagnostics));
    });
  }

  // ---- plan -------------------------------------------------------------

  function noteName(pitch) {
    return NOTE_NAMES[((pitch % 12) + 12) % 12] + String(Math.floor(pitch / 12) - 1);
  }

  function plan(track, params) {
    const route = track !== null && typeof track === "object" && Array.isArray(track.languageRoute)
        ? track.languageRoute : [];
    const language = route[0];
    if (language !== "vi") {
      return refusal("unsupported", ID + " sings only vi, not " + String(language));
    }
    if (track.schema !== TRACK_SCHEMA) {
      return refusal("incompatible_schema", "expected " + TRACK_SCHEMA + ", got " + String(track.schema));
    }
    const lexicon = readLexicon();
    if (lexicon.error !== undefined) {
      return refusal("runtime", lexicon.error);
    }
    const diagnostics = [];
    const consonant = lengthParameter(params, "consonantMs", diagnostics);
    const coda = lengthParameter(params, "codaMs", diagnostics);
    const t100 = timeline(track, diagnostics);
    const notes = Array.isArray(track.notes) ? track.notes : [];
    const gaps = Array.isArray(track.gaps) ? track.gaps : [];

    const seen = new Map();
    const sung = [];
    let latestEnd = -Infinity;
    let run = null;
    let latestSyllable = null;
    let syllableCount = 0;
    const runs = [];
    for (const authored of notes) {
      const id = String(authored.id);
      const repeat = (seen.get(id) || 0) + 1;
      seen.set(id, repeat);
      const prefix = repeat === 1 ? id : id + "~" + repeat;
      const naturalStart = t100(authored.startTick);
      const end = t100(authored.endTick);
      const start = Math.max(naturalStart, latestEnd);
      latestEnd = Math.max(latestEnd, end);
      if (start > naturalStart) {
        diagnostic(diagnostics, "warning", "vi.overlap", "overlaps the note before it; shortened", id);
      }
      if (end <= start) {
        diagnostic(diagnostics, "warning", "vi.no-time", "no time left after the notes before it; skipped", id);
        continue;
      }
      if (typeof authored.language === "string" && authored.language !== "vi") {
        diagnostic(diagnostics, "info", "vi.foreign-note",
                   "a note in " + authored.language + " is sung as Vietnamese", id);
      }
      const note = {id: id, prefix: prefix, start: start, end: end, authored: authored, phones: []};
      sung.push(note);
      const syllables = readLyric(authored.lyric, lexicon.words, id, diagnostics);
      const indexed = function (syllable) {
        syllable.index = syllableCount;
        syllableCount += 1;
        latestSyllable = syllable;
        return syllable;
      };
      if (syllables.length > 0) {
        run = {notes: [note], syllables: syllables.map(indexed), lastEndTick: authored.endTick};
        runs.push(run);
      } else if (run !== null && authored.startTick <= run.lastEndTick) {
        run.notes.push(note);
        run.lastEndTick = authored.endTick;
      } else if (latestSyllable !== null) {
        diagnostic(diagnostics, "info", "vi.rest-continuation",
                   "a continuation after a rest sings the last vowel again", id);
        const again = indexed({phones: [{phone: holdOf(latestSyllable), role: A, part: "hold"}],
                               tone: latestSyllable.tone, text: latestSyllable.text});
        run = {notes: [note], syllables: [again], lastEndTick: authored.endTick};
        runs.push(run);
      } else {
        diagnostic(diagnostics, "info", "vi.default-vowel", "a continuation with nothing before it sings a", id);
        const vowel = indexed({phones: [{phone: "a", role: A}], tone: 0, text: "a"});
        run = {notes: [note], syllables: [vowel], lastEndTick: authored.endTick};
        runs.push(run);
      }
    }
    for (const r of runs) {
      layRun(r, consonant, coda, diagnostics);
    }

    const phones = [];
    for (const note of sung) {
      const pitch = note.authored.pitch;
      note.phones.forEach(function (p, i) {
        phones.push({
          id: note.prefix + "." + i,
          ownerId: note.id,
          sourceNoteIds: [note.id],
          ownerKind: "note",
          phone: p.phone,
          role: p.role,
          weight: 1,
          ghost: false,
          vacuum: false,
          start100ns: p.start,
          end100ns: p.end,
          sourceIndex: i,
          sourceCount: note.phones.length,
          tone: p.syllable.tone,
          vowelSign: 0,
          metadata: {syllable: p.syllable.text},
          note: {name: noteName(pitch), pitch: pitch, startTick: note.authored.startTick,
                 endTick: note.authored.endTick},
          vi: {syl: p.syllable.index, part: p.part},
        });
      });
    }

    const breaths = notes.filter(function (n) { return n.flags && n.flags.breath === true; });
    const usedBreaths = new Set();
    for (const gap of gaps) {
      const start = t100(gap.startTick);
      const end = t100(gap.endTick);
      if (end <= start) {
        continue;
      }
      const phone = gap.kind === "sil" ? "sil" : gap.kind === "br" ? "br" : "pau";
      const d = end - start;
      const breath = d >= 100000 ? breaths.find(function (n) { return n.startTick === gap.endTick; }) : undefined;
      const pieces = [];
      if (breath !== undefined) {
        usedBreaths.add(breath);
        const br = Math.min(1500000, Math.floor(d / 2));
        pieces.push({phone: phone, start: start, end: end - br});
        pieces.push({phone: "br", start: end - br, end: end});
      } else {
        pieces.push({phone: phone, start: start, end: end});
      }
      pieces.forEach(function (piece, i) {
        phones.push({
          id: String(gap.id) + "." + i,
          ownerId: String(gap.id),
          sourceNoteIds: [],
          ownerKind: "gap",
          phone: piece.phone,
          role: "breath",
          weight: 1,
          ghost: false,
          vacuum: false,
          start100ns: piece.start,
          end100ns: piece.end,
          sourceIndex: i,
          sourceCount: pieces.length,
          tone: 0,
          vowelSign: 0,
          metadata: {kind: gap.kind, startTick: gap.startTick, endTick: gap.endTick},
          note: null,
        });
      });
    }
    for (const n of breaths) {
      if (!usedBreaths.has(n)) {
        diagnostic(diagnostics, "warning", "vi.breath-without-rest", "a breath needs a rest before the note",
                   String(n.id));
      }
    }
    phones.sort(function (a, b) { return a.start100ns - b.start100ns; });

    return {
      protocol: LANGUAGE_PROTOCOL,
      trackSchema: track.schema,
      trackId: track.trackId,
      phones: phones,
      diagnostics: diagnostics,
      provenance: {
        protocol: LANGUAGE_PROTOCOL, moduleId: ID, moduleVersion: VERSION, bundleHash: "",
        selectedLanguage: language, route: [language],
      },
    };
  }

  // ---- finalize ---------------------------------------------------------

  function finalize(phonePlan, timingEdits, params) {
    if (phonePlan === null || typeof phonePlan !== "object" || phonePlan.protocol !== LANGUAGE_PROTOCOL) {
      return refusal("incompatible_schema", "expected a " + LANGUAGE_PROTOCOL + " plan");
    }
    const phones = Array.isArray(phonePlan.phones) ? phonePlan.phones : [];
    for (const phone of phones) {
      if (phone.ownerKind === "note" && (phone.vi === null || typeof phone.vi !== "object")) {
        return refusal("malformed", "phone `" + phone.id + "` lost its vi data");
      }
    }
    const diagnostics = [];
    const n = phones.length;
    const b = phones.map(function (p) { return p.start100ns; });
    b.push(n > 0 ? phones[n - 1].end100ns : 0);

    const index = new Map();
    phones.forEach(function (p, i) { index.set(p.id, i); });
    const offsets = new Map();
    for (const edit of Array.isArray(timingEdits) ? timingEdits : []) {
      const i = index.get(edit.phoneId);
      if (i === undefined) {
        diagnostic(diagnostics, "warning", "vi.unknown-edit", "no planned phone `" + String(edit.phoneId) + "`",
                   undefined, String(edit.phoneId));
        continue;
      }
      offsets.set(i, (offsets.get(i) || 0) + edit.boundaryOffset100ns);
    }
    for (let i = 0; i < n; ++i) {
      if (!offsets.has(i)) {
        continue;
      }
      const lo = i === 0 ? Math.min(b[0], 0) : b[i - 1] + Math.min(MIN, b[i] - b[i - 1]);
      const hi = b[i + 1] - Math.min(MIN, b[i + 1] - b[i]);
      const wanted = b[i] + offsets.get(i);
      b[i] = Math.min(Math.max(wanted, lo), hi);
      if (b[i] !== wanted) {
        diagnostic(diagnostics, "info", "vi.edit-clamped", "the boundary edit was limited to keep its neighbours",
                   phones[i].ownerId, phones[i].id);
      }
    }

    // The first nucleus phone of each syllable; a toned one is split.
    const pieces = [];
    const nucleusSeen = new Set();
    phones.forEach(function (phone, i) {
      const s = b[i];
      const d = b[i + 1] - s;
      let count = 1;
      let nucleus = false;
      const vi = phone.vi;
      if (vi && phone.role === "anchor" && vi.part !== "hold" && !nucleusSeen.has(vi.syl)) {
        nucleusSeen.add(vi.syl);
        nucleus = true;
        if (phone.tone !== 0) {
          count = d >= 900000 ? 3 : d >= 600000 ? 2 : 1;
        }
      }
      for (let k = 0; k < count; ++k) {
        pieces.push({phone: phone, segment: k, count: count, nucleus: nucleus,
                     start: s + Math.floor(d * k / count), end: s + Math.floor(d * (k + 1) / count)});
      }
    });

    function noteOf(phone) {
      return phone.ownerKind !== "gap" && phone.note !== null && typeof phone.note === "object"
          ? phone.note : undefined;
    }
    function syllableOf(phone) {
      return noteOf(phone) !== undefined && phone.vi !== null && typeof phone.vi === "object"
          ? phone.vi.syl : undefined;
    }

    // Rows per syllable, and the notes in order with each row's place among them.
    const syllableRows = new Map();
    const noteNames = [];
    const noteIds = new Map();
    const notePlace = pieces.map(function (piece) {
      const phone = piece.phone;
      const syl = syllableOf(phone);
      if (syl !== undefined) {
        syllableRows.set(syl, (syllableRows.get(syl) || 0) + 1);
      }
      const note = noteOf(phone);
      if (note === undefined) {
        return {prev: noteNames.length - 1, next: noteNames.length};
      }
      if (!noteIds.has(phone.ownerId)) {
        noteIds.set(phone.ownerId, noteNames.length);
        noteNames.push(typeof note.name === "string" ? note.name : "xx");
      }
      const at = noteIds.get(phone.ownerId);
      return {prev: at - 1, next: at + 1};
    });
    const syllableSeen = new Map();

    function centsOf(piece) {
      const c = CENTS[piece.phone.tone] || CENTS[0];
      if (piece.nucleus) {
        return piece.count === 1 ? c[1] : piece.count === 2 ? [c[0], c[2]][piece.segment] : c[piece.segment];
      }
      return piece.phone.vi.part === "onset" ? c[0] : c[2];
    }

    const rows = pieces.map(function (piece, r) {
      const phone = piece.phone;
      const note = noteOf(phone);
      const meta = phone.metadata !== null && typeof phone.metadata === "object" ? phone.metadata : {};
      const ticks = note !== undefined ? note : meta;
      const contexts = {
        p: new Array(16).fill("xx"), a: new Array(5).fill("xx"), b: new Array(5).fill("xx"),
        c: new Array(5).fill("xx"), d: new Array(9).fill("xx"), e: new Array(60).fill("xx"),
        f: new Array(9).fill("xx"), g: new Array(2).fill("xx"), h: new Array(2).fill("xx"),
        i: new Array(2).fill("xx"), j: new Array(3).fill("xx"),
      };
      for (let k = -2; k <= 2; ++k) {
        const other = pieces[r + k];
        if (other !== undefined) {
          contexts.p[3 + k] = other.phone.phone;
        }
      }
      const syl = syllableOf(phone);
      if (syl !== undefined) {
        const total = syllableRows.get(syl);
        const place = (syllableSeen.get(syl) || 0) + 1;
        syllableSeen.set(syl, place);
        const tone = typeof phone.tone === "number" ? phone.tone : 0;
        contexts.p[11] = String(place);
        contexts.p[12] = String(total - place + 1);
        contexts.b[0] = String(total);
        contexts.b[1] = String(tone);
        contexts.e[37] = "@VIE|" + String(tone);
        contexts.e[58] = String(centsOf(piece));
      }
      if (note !== undefined && typeof note.name === "string") {
        contexts.e[0] = note.name;
      }
      const around = notePlace[r];
      if (around.prev >= 0 && around.prev < noteNames.length) {
        contexts.d[0] = noteNames[around.prev];
      }
      if (around.next >= 0 && around.next < noteNames.length) {
        contexts.f[0] = noteNames[around.next];
      }
      const row = {
        rowId: phone.id + "/" + piece.segment,
        sourcePhoneId: phone.id,
        segmentIndex: piece.segment,
        start100ns: piece.start,
        end100ns: piece.end,
        phoneme: phone.phone,
        scoreStartTick: typeof ticks.startTick === "number" ? ticks.startTick : 0,
        scoreEndTick: typeof ticks.endTick === "number" ? ticks.endTick : 0,
        midi: note !== undefined && typeof note.pitch === "number" ? note.pitch : null,
        contexts: contexts,
      };
      if (phone.ownerKind === "gap") {
        row.gapId = phone.ownerId;
      } else {
        row.noteId = phone.ownerId;
      }
      return row;
    });

    return {
      kind: SCORE_KIND,
      protocol: LANGUAGE_PROTOCOL,
      trackId: phonePlan.trackId,
      rows: rows,
      diagnostics: (Array.isArray(phonePlan.diagnostics) ? phonePlan.diagnostics : []).concat(diagnostics),
      provenance: phonePlan.provenance,
    };
  }

  plugin({
    id: ID,
    name: "Test Vietnamese",
    version: VERSION,
    role: "language",
    controls: CONTROLS,
    plan: plan,
    finalize: finalize,
  });
})();
