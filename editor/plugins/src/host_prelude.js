// The host prelude: evaluated first in every guest context, before any
// package script. It defines `plugin`, `__plugin`, `__VELmoraPluginSchemaRev`
// and the buffer tables' `__loadBuf`, `__clearBufs`, `__getOutBuf` and
// `__clearOutBufs`; each registration sets `__velmoraInvoke`,
// `__velmoraPluginInvoke` and, while it holds no true value,
// `__velmoraLanguageInvoke`. Everything else stays inside this function.
(function () {
  "use strict";

  const SCHEMA_REV = "1.0.0-rev1";
  const PLUGIN_PROTOCOL = "velmora.plugin/v1";
  const LANGUAGE_PROTOCOL = "velmora.language/v2";
  // The operations in the order of every `ops` and `capabilities` list.
  const OPS = ["plan", "finalize", "postPitch", "planPatch", "finalizePatch", "preImport",
               "onImport", "postImport", "import", "export", "onExport"];
  const ROLES = ["language", "hook", "importer", "exporter"];
  const ENVELOPE_KINDS = ["ok", "unsupported", "malformed", "incompatible_schema", "runtime"];
  const DEFAULT_ORDER = 100;

  // Taken before any package script can replace them.
  const ErrorCtor = Error;
  const F32 = Float32Array;
  const U8 = Uint8Array;
  const Buffer = ArrayBuffer;
  const View = DataView;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const keys = Object.keys;
  const defineProperty = Object.defineProperty;
  const getPrototypeOf = Object.getPrototypeOf;
  const ownDescriptors = Object.getOwnPropertyDescriptors;
  const ObjectPrototype = Object.prototype;
  const ArrayPrototype = Array.prototype;
  const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Encoder = globalThis.TextEncoder;
  const Decoder = globalThis.TextDecoder;

  const inputBuffers = new Map();
  const outputBuffers = new Map();
  let nextOutputId = 1;

  function isObject(value) {
    return value !== null && typeof value === "object";
  }

  function isPlainObject(value) {
    return isObject(value) && !isArray(value);
  }

  // A data property defined, never assigned: "__proto__" stays a key.
  function setOwn(object, key, value) {
    defineProperty(object, key, {value: value, writable: true, enumerable: true, configurable: true});
  }

  function isTypedArray(value) {
    return isView(value) && !(value instanceof View);
  }

  function errorAnswer(code, message) {
    return {error: {code: code, message: message}};
  }

  // The text of a thrown value; never throws itself.
  function thrownText(thrown) {
    try {
      return thrown instanceof ErrorCtor ? String(thrown.message) : String(thrown);
    } catch (_) {
      return "exception";
    }
  }

  // ---- buffers ----------------------------------------------------------

  function isReference(value) {
    if (!isPlainObject(value)) {
      return false;
    }
    const names = keys(value);
    return names.length === 2 && hasOwn(value, "_ref") && hasOwn(value, "_id");
  }

  // Replaces, in place, every reference whose id is in the input table.
  function resolveReferences(value) {
    if (isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        const item = value[i];
        if (isObject(item)) {
          const resolved = resolveOne(item);
          if (resolved !== item) {
            value[i] = resolved;
          }
        }
      }
    } else if (isObject(value)) {
      const names = keys(value);
      for (let i = 0; i < names.length; i++) {
        const item = value[names[i]];
        if (isObject(item)) {
          const resolved = resolveOne(item);
          if (resolved !== item) {
            value[names[i]] = resolved;
          }
        }
      }
    }
  }

  function resolveOne(value) {
    if (isReference(value) && inputBuffers.has(value._id)) {
      return inputBuffers.get(value._id);
    }
    resolveReferences(value);
    return value;
  }

  function referenceKind(value) {
    if (value instanceof F32) {
      return "Float32Array";
    }
    if (value instanceof U8) {
      return "Uint8Array";
    }
    if (value instanceof Buffer) {
      return "ArrayBuffer";
    }
    return undefined;
  }

  // Deeper than the answers packages give (six levels), shallower than the
  // depth at which copyExport's recursion overflows the engine's stack in
  // any build (under thirty in the sanitizer build, above a thousand in the
  // release build): a deeper value, a cycle included, takes the copy and
  // fails where it always failed.
  const PLAIN_DEPTH = 16;

  // Whether copyExport(value) would build only what JSON.stringify writes
  // for value itself: every object reached is an array over
  // Array.prototype or an object over Object.prototype whose own properties
  // are all data properties, none of them named toJSON. It looks and never
  // copies: it reads no getter, and a typed array, a buffer, a class
  // instance, a Date or a Map on the way answers false.
  function isPlainTree(value, depth) {
    if (depth > PLAIN_DEPTH || hasOwn(value, "toJSON")) {
      return false;
    }
    if (isArray(value)) {
      if (getPrototypeOf(value) !== ArrayPrototype) {
        return false;
      }
      for (let i = 0; i < value.length; i++) {
        const item = value[i];
        if (isObject(item) && !isPlainTree(item, depth + 1)) {
          return false;
        }
      }
      return true;
    }
    if (getPrototypeOf(value) !== ObjectPrototype) {
      return false;
    }
    const descriptors = ownDescriptors(value);
    const names = keys(descriptors);
    for (let i = 0; i < names.length; i++) {
      const descriptor = descriptors[names[i]];
      if (!hasOwn(descriptor, "value")) {
        return false;
      }
      const item = descriptor.value;
      if (isObject(item) && !isPlainTree(item, depth + 1)) {
        return false;
      }
    }
    return true;
  }

  // The answer's value for JSON.stringify: itself when the copy would change
  // nothing the text shows, else the copy.
  function exportValue(value) {
    return isObject(value) && isPlainTree(value, 0) ? value : copyExport(value);
  }

  // Typed arrays and buffers become references to new output ids; arrays are
  // mapped, other objects copied key by key into plain objects.
  function copyExport(value) {
    if (!isObject(value)) {
      return value;
    }
    const kind = referenceKind(value);
    if (kind !== undefined) {
      const id = nextOutputId++;
      outputBuffers.set(id, value);
      return {_ref: kind, _id: id};
    }
    if (isArray(value)) {
      const out = new Array(value.length);
      for (let i = 0; i < value.length; i++) {
        out[i] = copyExport(value[i]);
      }
      return out;
    }
    const out = {};
    const names = keys(value);
    for (let i = 0; i < names.length; i++) {
      setOwn(out, names[i], copyExport(value[names[i]]));
    }
    return out;
  }

  function toFloat32(value) {
    if (value instanceof F32) {
      return value;
    }
    if (isArray(value)) {
      return new F32(value);
    }
    if (isTypedArray(value)) {
      return new F32(value.buffer, value.byteOffset, Math.floor(value.byteLength / 4));
    }
    return new F32(0);
  }

  function toBytes(value) {
    if (value instanceof U8) {
      return value;
    }
    if (value instanceof Buffer) {
      return new U8(value);
    }
    if (isView(value)) {
      return new U8(value.buffer, value.byteOffset, value.byteLength);
    }
    if (isArray(value)) {
      return new U8(value);
    }
    return new U8(0);
  }

  globalThis.__loadBuf = function (kind, id, data) {
    let stored = data;
    if (data instanceof Buffer) {
      if (kind === "Float32Array") {
        stored = new F32(data);
      } else if (kind === "Uint8Array") {
        stored = new U8(data);
      }
    } else if (isTypedArray(data)) {
      if (kind === "Float32Array" && !(data instanceof F32)) {
        stored = new F32(data.buffer, data.byteOffset, Math.floor(data.byteLength / 4));
      } else if (kind === "Uint8Array" && !(data instanceof U8)) {
        stored = new U8(data.buffer, data.byteOffset, data.byteLength);
      }
    }
    inputBuffers.set(id, stored);
  };
  globalThis.__clearBufs = function () {
    inputBuffers.clear();
  };
  globalThis.__getOutBuf = function (id) {
    return outputBuffers.get(id);
  };
  globalThis.__clearOutBufs = function () {
    outputBuffers.clear();
    nextOutputId = 1;
  };

  // ---- files and host hooks ---------------------------------------------

  function wrapFile(file) {
    if (isObject(file) && typeof file.readText === "function" && typeof file.readBytes === "function") {
      return file;
    }
    const source = isObject(file) ? file : {};
    let bytes;
    if (source.bytes !== undefined) {
      bytes = toBytes(source.bytes);
    } else if (source.data !== undefined) {
      bytes = toBytes(source.data);
    } else if (typeof source.content === "string") {
      bytes = new Encoder().encode(source.content);
    } else {
      bytes = new U8(0);
    }
    const name = source.name !== undefined ? source.name : source.filename !== undefined ? source.filename : "file";
    return {
      name: name,
      path: source.path,
      size: bytes.byteLength,
      readText: function () {
        return new Decoder().decode(bytes);
      },
      readBytes: function () {
        return bytes;
      },
      arrayBuffer: function () {
        return bytes.slice().buffer;
      },
    };
  }

  function hook(name) {
    const found = globalThis[name];
    return typeof found === "function" ? found : undefined;
  }

  function withOptions(options, multiple) {
    const out = {};
    if (isObject(options)) {
      const names = keys(options);
      for (let i = 0; i < names.length; i++) {
        setOwn(out, names[i], options[names[i]]);
      }
    }
    out.multiple = multiple;
    return out;
  }

  async function openFile(options) {
    const dialog = hook("__velmoraHostOpenFileDialog");
    if (dialog === undefined) {
      return null;
    }
    const picked = await dialog(withOptions(options, false));
    const first = isArray(picked) ? picked[0] : picked;
    return first === undefined || first === null ? null : wrapFile(first);
  }

  async function openFiles(options) {
    const dialog = hook("__velmoraHostOpenFileDialog");
    if (dialog === undefined) {
      return [];
    }
    const picked = await dialog(withOptions(options, true));
    if (picked === undefined || picked === null) {
      return [];
    }
    return (isArray(picked) ? picked : [picked]).map(wrapFile);
  }

  async function openDialog(options) {
    const dialog = hook("__velmoraHostOpenDialog");
    if (dialog === undefined) {
      return {};
    }
    return await dialog(options === undefined || options === null ? {} : options);
  }

  async function writeFile(a, b) {
    const write = hook("__velmoraHostWriteFile");
    if (write === undefined) {
      return undefined;
    }
    return await write(a, b);
  }

  // ---- the package tree -------------------------------------------------

  function schemaOf(definition) {
    if (isArray(definition._parameterSchema)) {
      return definition._parameterSchema;
    }
    if (isArray(definition.parameters)) {
      return definition.parameters;
    }
    if (isArray(definition.controls)) {
      return definition.controls;
    }
    return [];
  }

  // `parameters.toWire()` results, per definition, before anything is read.
  function applyToWire(definition, converted) {
    const parameters = definition.parameters;
    if (isPlainObject(parameters) && typeof parameters.toWire === "function") {
      converted.set(definition, parameters.toWire());
    }
    if (isArray(definition.members)) {
      for (const member of definition.members) {
        if (isObject(member)) {
          applyToWire(member, converted);
        }
      }
    }
  }

  // Depth first: a member, then its own members in definition order.
  function flatten(definition, parentId, converted, order, byId) {
    let id = definition.id;
    if (parentId !== undefined && typeof id === "string" && id.startsWith(".")) {
      if (id === ".") {
        throw new ErrorCtor("empty relative member id under " + String(parentId));
      }
      id = parentId + id;
    }
    if (byId.has(id)) {
      throw new ErrorCtor("duplicate package member id: " + String(id));
    }
    const {members: nested, ...member} = definition;
    member.id = id;
    if (converted.has(definition)) {
      member.parameters = converted.get(definition);
    }
    byId.set(id, member);
    order.push(member);
    if (isArray(nested)) {
      for (const child of nested) {
        if (isObject(child)) {
          flatten(child, id, converted, order, byId);
        }
      }
    }
  }

  function capabilitiesOf(member) {
    return OPS.filter(function (op) {
      return typeof member[op] === "function";
    });
  }

  function orderOf(member) {
    return typeof member.order === "number" ? member.order : DEFAULT_ORDER;
  }

  function roleOf(member, capabilities) {
    if (ROLES.includes(member.role)) {
      return member.role;
    }
    const has = function (op) {
      return capabilities.includes(op);
    };
    if (has("plan") || has("finalize")) {
      return "language";
    }
    if (has("onImport") || has("import") || has("preImport")) {
      return "importer";
    }
    if (has("onExport") || has("export")) {
      return "exporter";
    }
    return "hook";
  }

  function impliedStage(capabilities) {
    if (capabilities.includes("postPitch")) {
      return "post_pitch";
    }
    if (capabilities.includes("planPatch")) {
      return "language.plan";
    }
    if (capabilities.includes("finalizePatch")) {
      return "language.finalize";
    }
    return undefined;
  }

  function mergeParams(schema, config) {
    const out = {};
    const named = new Set();
    for (const entry of schema) {
      if (!isObject(entry) || typeof entry.key !== "string" || entry.key === "") {
        continue;
      }
      const key = entry.key;
      named.add(key);
      if (hasOwn(config, key)) {
        setOwn(out, key, config[key]);
      } else if (entry.default !== undefined) {
        setOwn(out, key, entry.default);
      }
    }
    const names = keys(config);
    for (let i = 0; i < names.length; i++) {
      if (!named.has(names[i])) {
        setOwn(out, names[i], config[names[i]]);
      }
    }
    return out;
  }

  function buildTree(order, byId, call) {
    const root = order[0];
    const capabilities = new Map();
    for (const member of order) {
      const id = member.id;
      const schema = schemaOf(member);
      capabilities.set(member, capabilitiesOf(member));
      setOwn(member, "_parameterSchema", schema);
      defineProperty(member, "params", {
        get: function () {
          return mergeParams(schema, call.config);
        },
        enumerable: false,
        configurable: true,
      });
      defineProperty(member, "parent", {
        get: function () {
          const text = String(id);
          const dot = text.lastIndexOf(".");
          return dot > 0 ? byId.get(text.slice(0, dot)) : undefined;
        },
        enumerable: false,
        configurable: true,
      });
    }
    const byOp = {};
    for (const op of OPS) {
      const having = order.filter(function (member) {
        return capabilities.get(member).includes(op);
      });
      // Array.prototype.sort is stable: equal orders keep flattening order.
      having.sort(function (a, b) {
        return orderOf(a) - orderOf(b);
      });
      byOp[op] = having;
    }
    return {root: root, order: order, byId: byId, capabilities: capabilities, byOp: byOp};
  }

  function selectHandlers(tree, op, target) {
    if (target !== undefined && target !== null) {
      const member = tree.byId.get(target);
      return member !== undefined && tree.capabilities.get(member).includes(op) ? [member] : [];
    }
    if (op === "plan" || op === "finalize") {
      if (tree.capabilities.get(tree.root).includes(op)) {
        return [tree.root];
      }
      return tree.byOp[op].slice(0, 1);
    }
    return tree.byOp[op];
  }

  // ---- describe ---------------------------------------------------------

  function describeMember(tree, member) {
    const capabilities = tree.capabilities.get(member);
    const role = roleOf(member, capabilities);
    const out = {
      id: member.id,
      name: member.name !== undefined ? member.name : member.id,
      role: role,
      stage: member.stage !== undefined ? member.stage : impliedStage(capabilities),
      order: orderOf(member),
      ops: capabilities,
      capabilities: capabilities,
    };
    if (isArray(member.extensions)) {
      const extensions = member.extensions.map(String).filter(function (text) {
        return text !== "";
      });
      if (extensions.length > 0) {
        out.extensions = extensions;
      }
    }
    return out;
  }

  function describe(tree) {
    const root = tree.root;
    const capabilities = tree.capabilities.get(root);
    const role = roleOf(root, capabilities);
    const used = OPS.filter(function (op) {
      return tree.byOp[op].length > 0;
    });
    const group = root.name !== undefined ? root.name : root.id;
    const controls = root._parameterSchema.map(function (entry) {
      const control = {...entry};
      control.group = isObject(entry) && entry.group !== undefined ? entry.group : group;
      control.groupIndex = isObject(entry) && typeof entry.groupIndex === "number" ? entry.groupIndex : 0;
      control.stages = isObject(entry) && isArray(entry.stages) ? entry.stages : [];
      return control;
    });
    return {
      protocol: PLUGIN_PROTOCOL,
      id: root.id,
      version: root.version !== undefined ? root.version : "0.1.0",
      name: root.name !== undefined ? root.name : root.id,
      role: role,
      stage: root.stage !== undefined ? root.stage : role === "hook" ? impliedStage(capabilities) : undefined,
      schemaRev: SCHEMA_REV,
      ops: ["describe"].concat(used),
      capabilities: used,
      members: tree.order.slice(1).map(function (member) {
        return describeMember(tree, member);
      }),
      preservesUnvoiced: root.preservesUnvoiced !== false,
      controls: controls,
    };
  }

  // ---- operations -------------------------------------------------------

  function clock() {
    const performance = globalThis.performance;
    if (isObject(performance) && typeof performance.now === "function") {
      return performance.now();
    }
    return Date.now();
  }

  function appendDiagnostics(list, result) {
    if (isObject(result) && isArray(result.diagnostics)) {
      for (const diagnostic of result.diagnostics) {
        list.push(diagnostic);
      }
    }
  }

  function contextOf(request) {
    return isObject(request.context) ? request.context : {};
  }

  function postPitch(handlers, request) {
    const started = clock();
    const context = contextOf(request);
    let curve = toFloat32(context.f0);
    const score = toFloat32(context.scoreF0);
    const diagnostics = [];
    for (const member of handlers) {
      const result = member.postPitch({...context, f0: curve, scoreF0: score}, member.params);
      if (result instanceof F32) {
        curve = result;
      } else if (isArray(result)) {
        curve = new F32(result);
      } else if (isObject(result)) {
        if (result.f0 !== undefined && result.f0 !== curve) {
          curve = toFloat32(result.f0);
        }
        appendDiagnostics(diagnostics, result);
      }
    }
    const ms = Math.max(0, clock() - started);
    diagnostics.push({severity: "info", code: "PERF_JS", message: "js_ms=" + ms.toFixed(3)});
    return {f0: curve, affectedFrames: 0, diagnostics: diagnostics};
  }

  function patch(op, handlers, request) {
    const context = contextOf(request);
    let current = {phonePlan: context.phonePlan, engineScore: context.engineScore, timingEdits: context.timingEdits};
    const diagnostics = [];
    for (const member of handlers) {
      const result = member[op]({...context, ...current}, member.params);
      if (isObject(result)) {
        for (const key of ["phonePlan", "engineScore", "timingEdits"]) {
          if (result[key] !== undefined) {
            current[key] = result[key];
          }
        }
        appendDiagnostics(diagnostics, result);
      }
    }
    const answer = {diagnostics: diagnostics};
    for (const key of ["phonePlan", "engineScore", "timingEdits"]) {
      if (current[key] !== undefined) {
        answer[key] = current[key];
      }
    }
    return answer;
  }

  // plan and finalize: the handler's result as an envelope, then in the
  // request protocol's form.
  function language(op, handler, request) {
    const valueKey = op === "plan" ? "phonePlan" : "engineScore";
    const okKeys = op === "plan" ? ["phonePlan", "protocol", "phones", "trackSchema"]
                                 : ["engineScore", "protocol", "rows"];
    const result = op === "plan"
        ? handler.plan(request.track, handler.params)
        : handler.finalize(request.plan, request.timingEdits === undefined ? [] : request.timingEdits,
                           handler.params);
    let envelope;
    if (isObject(result) && ENVELOPE_KINDS.includes(result.kind)) {
      envelope = result;
    } else if (isObject(result) && okKeys.some(function (key) { return result[key] !== undefined; })) {
      envelope = {kind: "ok", value: result};
    } else {
      const value = {};
      value[valueKey] = result;
      value.diagnostics = [];
      envelope = {kind: "ok", value: value};
    }
    if (request.protocol === LANGUAGE_PROTOCOL) {
      return envelope;
    }
    if (envelope.kind !== "ok") {
      const kind = envelope.kind;
      const code = typeof kind === "string" ? kind : "language_error";
      const message = typeof envelope.message === "string" ? envelope.message
                    : typeof kind === "string" ? kind : "language plugin failed";
      return errorAnswer(code, message);
    }
    const value = envelope.value;
    if (isPlainObject(value) && value[valueKey] !== undefined) {
      return value;
    }
    const wrapped = {};
    wrapped[valueKey] = value;
    wrapped.diagnostics = [];
    return wrapped;
  }

  function importSource(request) {
    return isObject(request.context) ? request.context : request;
  }

  function importContext(request) {
    const source = importSource(request);
    const context = {...source};
    if (source.file !== undefined) {
      context.file = wrapFile(source.file);
    } else {
      const name = source.filename !== undefined ? source.filename : source.name !== undefined ? source.name : "file";
      context.file = wrapFile({content: source.content, name: name});
    }
    context.openFile = openFile;
    context.openFiles = openFiles;
    context.openDialog = openDialog;
    return context;
  }

  function makeProject() {
    const tracks = [];
    return {
      tracks: tracks,
      addTrack: function (spec) {
        const given = isObject(spec) ? spec : {};
        const position = tracks.length;
        const notes = [];
        const track = {
          id: "tr_" + (position + 1),
          name: given.name,
          channel: given.channel !== undefined ? given.channel : position,
          castId: given.castId,
          notes: notes,
          addNote: function (note) {
            notes.push(note);
            return note;
          },
          clearNotes: function () {
            notes.length = 0;
          },
        };
        tracks.push(track);
        return track;
      },
      getTrack: function (key) {
        return tracks.find(function (track) {
          return track.id === key || track.channel === key;
        });
      },
      clearTracks: function () {
        tracks.length = 0;
      },
    };
  }

  function pick(member, preferred, fallback) {
    return typeof member[preferred] === "function" ? member[preferred] : member[fallback];
  }

  async function importOp(op, handlers, request) {
    const member = handlers[0];
    if (op === "preImport") {
      const result = await member.preImport(importContext(request), member.params);
      return result === undefined || result === null ? {} : result;
    }
    if (op === "postImport") {
      const result = await member.postImport({...importSource(request)}, member.params);
      return result === undefined || result === null ? {} : result;
    }
    const context = importContext(request);
    const project = makeProject();
    context.project = project;
    context.writeFile = writeFile;
    const result = await pick(member, "import", "onImport").call(member, context, member.params);
    let tracks;
    if (project.tracks.length > 0) {
      tracks = project.tracks;
    } else if (isPlainObject(result) && result.tracks !== undefined) {
      tracks = result.tracks;
    } else if (isPlainObject(result) && result.track !== undefined) {
      tracks = [result.track];
    } else if (isArray(result)) {
      tracks = result;
    } else if (result !== undefined && result !== null) {
      tracks = [result];
    } else {
      tracks = [];
    }
    const diagnostics = isPlainObject(result) && result.diagnostics !== undefined ? result.diagnostics : [];
    return {tracks: tracks, diagnostics: diagnostics};
  }

  async function exportOp(handlers, request) {
    const member = handlers[0];
    const context = {...importSource(request)};
    context.writeFile = writeFile;
    context.openDialog = openDialog;
    const result = await pick(member, "export", "onExport").call(member, context, member.params);
    return typeof result === "string" ? {content: result, diagnostics: []} : result;
  }

  async function run(op, handlers, request) {
    switch (op) {
      case "postPitch":
        return postPitch(handlers, request);
      case "planPatch":
      case "finalizePatch":
        return patch(op, handlers, request);
      case "plan":
      case "finalize":
        return language(op, handlers[0], request);
      case "preImport":
      case "onImport":
      case "import":
      case "postImport":
        return importOp(op, handlers, request);
      default:
        return exportOp(handlers, request);
    }
  }

  // ---- registration -----------------------------------------------------

  function makeInvoke(tree, call) {
    return async function (text) {
      const request = parse(text);
      // With no input buffer loaded no reference can resolve: the walk
      // would change nothing.
      if (inputBuffers.size > 0) {
        resolveReferences(request);
      }
      const protocol = isObject(request) ? request.protocol : undefined;
      if (protocol !== PLUGIN_PROTOCOL && protocol !== LANGUAGE_PROTOCOL) {
        return stringify(errorAnswer("bad_protocol", String(protocol)));
      }
      try {
        const op = request.op;
        if (op === "describe") {
          const answer = describe(tree);
          return stringify(protocol === LANGUAGE_PROTOCOL ? {kind: "ok", value: answer} : answer);
        }
        if (!OPS.includes(op)) {
          return stringify(errorAnswer("unsupported_op", String(op)));
        }
        const target = request.target;
        const handlers = selectHandlers(tree, op, target);
        if (handlers.length === 0) {
          const message = target !== undefined && target !== null
              ? op + " not implemented by " + String(target)
              : op + " not implemented";
          return stringify(errorAnswer("unsupported_op", message));
        }
        call.config = request.config === undefined || request.config === null ? {} : request.config;
        const result = await run(op, handlers, request);
        return stringify(exportValue(result));
      } catch (thrown) {
        return stringify(errorAnswer("exception", thrownText(thrown)));
      }
    };
  }

  function register(revision, definition) {
    if (revision !== SCHEMA_REV) {
      throw new ErrorCtor("plugin schema mismatch: guest " + String(revision) + " engine " + SCHEMA_REV);
    }
    const rootId = isObject(definition) ? definition.id : undefined;
    if (rootId === undefined || rootId === null || String(rootId).startsWith(".")) {
      throw new ErrorCtor("plugin root needs absolute id, got " + String(rootId));
    }
    const converted = new Map();
    applyToWire(definition, converted);
    const order = [];
    const byId = new Map();
    flatten(definition, undefined, converted, order, byId);
    const call = {config: {}};
    const tree = buildTree(order, byId, call);
    const invoke = makeInvoke(tree, call);
    globalThis.__velmoraInvoke = invoke;
    globalThis.__velmoraPluginInvoke = invoke;
    if (!globalThis.__velmoraLanguageInvoke) {
      globalThis.__velmoraLanguageInvoke = invoke;
    }
    return tree.root;
  }

  globalThis.plugin = function (definition) {
    return register(SCHEMA_REV, definition);
  };
  globalThis.__plugin = register;
  globalThis.__VELmoraPluginSchemaRev = SCHEMA_REV;
})();
