// The page's side of the browser platform: canvas elements by handle, the
// drawing calls the C++ canvas makes, and the start of the game once its font
// and its saved files are there. Loaded before the compiled module's code.
var QL = {
  els: [null],    // handle -> {cv, cx}; handle 1 is the page's own canvas
  spare: [],
  colors: new Map(),
  shots: {},
  measureCx: null,
  group: null,    // scratch canvas for labels that fade as one piece

  screen: function () {
    if (!QL.els[1]) {
      var cv = document.getElementById('canvas');
      // Measuring reads a pixel back every frame; only then is that the common case.
      var opts = QL.measureRaster ? {alpha: false, willReadFrequently: true} : {alpha: false};
      QL.els[1] = {cv: cv, cx: QL.prepare(cv.getContext('2d', opts))};
    }
    return QL.els[1];
  },
  prepare: function (cx) {
    cx.lineJoin = 'round';
    cx.lineCap = 'round';
    cx.textBaseline = 'alphabetic';
    cx.textAlign = 'left';
    cx.lastFont = '';
    cx.m = [1, 0, 0, 1, 0, 0];
    return cx;
  },
  make: function (w, h) {
    QL.screen();
    var cv = document.createElement('canvas');
    cv.width = Math.max(1, w);
    cv.height = Math.max(1, h);
    var el = {cv: cv, cx: QL.prepare(cv.getContext('2d'))};
    var id = QL.spare.length ? QL.spare.pop() : QL.els.length;
    QL.els[id] = el;
    return id;
  },
  release: function (id) {
    if (id > 1 && QL.els[id]) {
      QL.els[id].cv.width = 0;
      QL.els[id] = null;
      QL.spare.push(id);
    }
  },
  ctx: function (id) {
    return id === 1 ? QL.screen().cx : QL.els[id].cx;
  },
  color: function (rgba) {
    var s = QL.colors.get(rgba);
    if (s === undefined) {
      var u = rgba >>> 0;
      s = 'rgba(' + (u >>> 24) + ',' + ((u >>> 16) & 255) + ',' + ((u >>> 8) & 255) + ',' +
          ((u & 255) / 255) + ')';
      if (QL.colors.size > 4096) QL.colors.clear();
      QL.colors.set(rgba, s);
    }
    return s;
  },
  path: function (id, xy, n, closed, rgba, width) {
    var cx = QL.ctx(id), p = xy >> 3;
    cx.beginPath();
    cx.moveTo(HEAPF64[p], HEAPF64[p + 1]);
    for (var k = 1; k < n; ++k) cx.lineTo(HEAPF64[p + 2 * k], HEAPF64[p + 2 * k + 1]);
    if (closed) {
      cx.closePath();
      cx.fillStyle = QL.color(rgba);
      cx.fill();
    } else {
      cx.lineWidth = width;
      cx.strokeStyle = QL.color(rgba);
      cx.stroke();
    }
  },
  circle: function (id, x, y, r, rgba) {
    var cx = QL.ctx(id);
    cx.beginPath();
    cx.arc(x, y, r, 0, 2 * Math.PI);
    cx.fillStyle = QL.color(rgba);
    cx.fill();
  },
  setFont: function (cx, font) {
    if (cx.lastFont !== font) {
      cx.font = font;
      cx.lastFont = font;
    }
  },
  measure: function (font, s) {
    if (!QL.measureCx) QL.measureCx = QL.prepare(document.createElement('canvas').getContext('2d'));
    QL.setFont(QL.measureCx, font);
    return QL.measureCx.measureText(s).width;
  },
  paintText: function (cx, font, s, x, y, rgba, outline, orgba) {
    QL.setFont(cx, font);
    if (outline > 0) {
      cx.lineWidth = outline;
      cx.strokeStyle = QL.color(orgba);
      cx.strokeText(s, x, y);
    }
    cx.fillStyle = QL.color(rgba);
    cx.fillText(s, x, y);
  },
  text: function (id, font, s, x, y, rgba, outline, orgba, alpha) {
    var cx = QL.ctx(id);
    if (outline > 0 && alpha < 1) {
      QL.groupText(cx, font, s, x, y, rgba, outline, orgba, alpha);
      return;
    }
    cx.globalAlpha = alpha;
    QL.paintText(cx, font, s, x, y, rgba, outline, orgba);
    cx.globalAlpha = 1;
  },
  // Draws an outlined label opaque into a scratch canvas at device pixels,
  // then paints that with the label's alpha.
  groupText: function (cx, font, s, x, y, rgba, outline, orgba, alpha) {
    QL.setFont(cx, font);
    var tm = cx.measureText(s);
    var pad = outline * 0.5 + 2;
    var x0 = x - tm.actualBoundingBoxLeft - pad, x1 = x + tm.actualBoundingBoxRight + pad;
    var y0 = y - tm.actualBoundingBoxAscent - pad, y1 = y + tm.actualBoundingBoxDescent + pad;
    var t = cx.m, m = {a: t[0], b: t[1], c: t[2], d: t[3], e: t[4], f: t[5]};
    var xs = [], ys = [];
    [[x0, y0], [x1, y0], [x0, y1], [x1, y1]].forEach(function (p) {
      xs.push(m.a * p[0] + m.c * p[1] + m.e);
      ys.push(m.b * p[0] + m.d * p[1] + m.f);
    });
    var bx = Math.floor(Math.min.apply(null, xs)), by = Math.floor(Math.min.apply(null, ys));
    var bw = Math.ceil(Math.max.apply(null, xs)) - bx, bh = Math.ceil(Math.max.apply(null, ys)) - by;
    if (!(bw > 0 && bh > 0) || bw > 8192 || bh > 8192) return;
    if (!QL.group) {
      var cv = document.createElement('canvas');
      QL.group = {cv: cv, cx: null};
    }
    var g = QL.group;
    if (g.cv.width < bw || g.cv.height < bh) {
      g.cv.width = Math.max(g.cv.width, bw);
      g.cv.height = Math.max(g.cv.height, bh);
      g.cx = QL.prepare(g.cv.getContext('2d'));
    }
    if (!g.cx) g.cx = QL.prepare(g.cv.getContext('2d'));
    g.cx.setTransform(1, 0, 0, 1, 0, 0);
    g.cx.clearRect(0, 0, bw, bh);
    g.cx.setTransform(m.a, m.b, m.c, m.d, m.e - bx, m.f - by);
    QL.paintText(g.cx, font, s, x, y, rgba, outline, orgba);
    cx.setTransform(1, 0, 0, 1, 0, 0);
    cx.globalAlpha = alpha;
    cx.drawImage(g.cv, 0, 0, bw, bh, bx, by, bw, bh);
    cx.globalAlpha = 1;
    cx.setTransform(t[0], t[1], t[2], t[3], t[4], t[5]);
  },
  // The canvas's own transform, as last set from C++ (reading it back from
  // the context makes a new object each time).
  transform: function (id, a, b, c, d, e, f) {
    var cx = QL.ctx(id);
    cx.setTransform(a, b, c, d, e, f);
    cx.m = [a, b, c, d, e, f];
  },
  blit: function (id, src, a, b, c, d, e, f, smooth, alpha, w, h) {
    var cx = QL.ctx(id), el = QL.els[src];
    if (!el) return;
    cx.setTransform(a, b, c, d, e, f);
    if (cx.imageSmoothingEnabled !== !!smooth) cx.imageSmoothingEnabled = !!smooth;
    if (alpha < 1) cx.globalAlpha = alpha;
    cx.drawImage(el.cv, 0, 0, w, h, 0, 0, w, h);
    if (alpha < 1) cx.globalAlpha = 1;
    var m = cx.m;
    cx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  },
  upload: function (id, ptr, w, h, dx, dy, dw, dh) {
    var el = QL.els[id];
    if (el.cv.width !== w || el.cv.height !== h) {
      el.cv.width = w;
      el.cv.height = h;
      QL.prepare(el.cx);
    }
    var data = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4), w, h);
    el.cx.putImageData(data, 0, 0, dx, dy, dw, dh);
  },
  clear: function (id, rgba) {
    var cx = QL.ctx(id), cv = id === 1 ? QL.screen().cv : QL.els[id].cv;
    var m = cx.m;
    cx.setTransform(1, 0, 0, 1, 0, 0);
    if ((rgba & 255) === 255) {
      cx.fillStyle = QL.color(rgba);
      cx.fillRect(0, 0, cv.width, cv.height);
    } else {
      cx.clearRect(0, 0, cv.width, cv.height);
      if (rgba & 255) {
        cx.fillStyle = QL.color(rgba);
        cx.fillRect(0, 0, cv.width, cv.height);
      }
    }
    cx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  },
  png: function (id, path) {
    var el = QL.els[id];
    if (!el) return 0;
    try {
      QL.shots[path] = el.cv.toDataURL('image/png');
    } catch (err) {
      return 0;
    }
    return 1;
  },
};

// --- the page: start-up, storage, inputs, lifecycle ---

QL.dataDir = '/data';
QL.syncing = false;
QL.syncAgain = false;
QL.persisted = 0;
QL.lastStamp = 0;
QL.lines = [];
QL.exitStatus = null;
QL.frames = 0;
QL.firstFrameMs = null;
QL.update = [];     // milliseconds each frame spent updating the game, from the first
QL.draw = [];       // and drawing it (the browser rasterises after the callback)
QL.intervals = [];  // milliseconds between recent frames
QL.lastFrameAt = null;

// The switches a page address may carry: the screenshot stagings, the self-test and
// watching a kept run, which leave the player's save alone. Switches that would wipe the
// save or send the player's name elsewhere are left to the desktop's command line.
QL.pageSwitches = ['shot-event', 'shot-job', 'shot-tool', 'shot-kyles', 'shot-rank', 'globe', 'seed',
                   'touch', 'daily', 'daily-date', 'selftest', 'watch', 'watch-speed'];

// ?measure=raster: each frame's drawing is finished inside its callback, so
// that the frame times include the browser's rasterising (tests only).
QL.measureRaster = /(^|[?&])measure=raster(&|$)/.test(location.search);
QL.finishDrawing = function () {
  QL.screen().cx.getImageData(0, 0, 1, 1);
};

QL.argsFromQuery = function () {
  var args = [], shot = false;
  var q = new URLSearchParams(location.search);
  QL.pageSwitches.forEach(function (name) {
    if (!q.has(name)) return;
    var v = q.get(name);
    if (!/^[A-Za-z0-9_.:-]{0,32}$/.test(v)) return;  // ':' for watch=daily:DATE:RANK
    args.push(v === '' ? '--' + name : '--' + name + '=' + v);
    if (name.indexOf('shot-') === 0) shot = true;
  });
  if (shot) args.push('--shot=shot.png');
  return args;
};

QL.marks = {};  // milliseconds since the page's start: the program runs, the game starts
QL.LOCK_WAIT_MS = 2000;

QL.boot = function () {
  QL.marks.program = performance.now();
  try {
    FS.mkdir(QL.dataDir);
  } catch (e) {}
  FS.mount(IDBFS, {}, QL.dataDir);
  var fontFile = (window.QL_FILES && QL_FILES['Humor-Sans.ttf']) || 'Humor-Sans.ttf';
  var font = new FontFace('Humor Sans', 'url(' + fontFile + ')').load().then(function (face) {
    document.fonts.add(face);
  }).catch(function (err) {
    console.warn('quellmark: the game font did not load; text falls back', err);
  });
  // One copy of the game per browser profile: tabs share the saved files, so
  // a second tab must not play over the first one's save. The Web Lock is
  // held for the page's life; a tab that cannot have it says so. A page being
  // closed or reloaded may hold it a moment after the next one starts, so it
  // is waited for a little.
  var lock = new Promise(function (resolve) {
    if (!navigator.locks) return resolve(true);
    var opts = window.AbortSignal && AbortSignal.timeout ? {signal: AbortSignal.timeout(QL.LOCK_WAIT_MS)}
                                                        : {ifAvailable: true};
    navigator.locks.request('quellmark-data', opts, function (held) {
      resolve(!!held);
      if (held) return new Promise(function () {});  // kept until the page goes
    }).catch(function (err) {
      resolve(!(err && (err.name === 'AbortError' || err.name === 'TimeoutError')));
    });
  });
  // The saved files are read once the page that wrote them last is gone.
  var files = lock.then(function () {
    return new Promise(function (resolve) {
      FS.syncfs(true, function (err) {
        if (err) console.warn('quellmark: the saved game could not be read from this browser', err);
        resolve();
      });
    });
  });
  var kept = files.then(QL.openLeaveStore);
  Promise.all([kept, font, lock]).then(function (got) {
    QL.dataLocked = got[2];
    // Only the copy that plays may bring a left-behind save back.
    if (QL.dataLocked) QL.restoreLeftBehind(got[0]);
    QL.watchPage();
    var loading = document.getElementById('loading');
    if (loading) loading.style.display = 'none';
    QL.marks.files_and_font = performance.now();
    // For the tests: a look at the saved files before the game reads them.
    if (typeof window.QL_BEFORE_START === 'function') window.QL_BEFORE_START(QL);
    Module.ccall('ql_web_start', null, ['string'], [QL.argsFromQuery().join('\n')]);
    QL.marks.started = performance.now();
  });
};

// The whole data folder goes to IndexedDB in one transaction; never two at once.
QL.persist = function () {
  if (QL.syncing) {
    QL.syncAgain = true;
    return;
  }
  QL.syncing = true;
  FS.syncfs(false, function (err) {
    QL.syncing = false;
    if (err) console.warn('quellmark: saving into this browser failed', err);
    else QL.persisted++;
    if (QL.syncAgain) {
      QL.syncAgain = false;
      QL.persist();
    }
  });
};

// The write-back sends files whose time changed; two saves in one millisecond
// must still differ. `generations`: the file keeps its older selves as
// name.1 and name.2 (the save).
QL.touchAndPersist = function (path, generations) {
  var t = Math.max(Date.now(), QL.lastStamp + 1);
  QL.lastStamp = t;
  try {
    FS.utime(path, t, t);
  } catch (e) {}
  QL.keepForLeaving(path, t, !!generations);
  QL.persist();
};

// --- leaving the page ---
// The write-back into IndexedDB takes longer than a closing tab lives, so
// each file written is also copied at once where a page that is going away
// still gets it: a synchronous localStorage copy ('mirror'), or a put on an
// IndexedDB connection opened at start-up ('idb'). At the next start, a copy
// newer than the file the write-back left replaces it. The browser test
// measures the ways (QL_LEAVE_WAYS); the mirror is the one kept.
QL.leaveWays = String(window.QL_LEAVE_WAYS || 'mirror').split(',');
QL.leavePrefix = 'quellmark:file:';
QL.leaveDb = null;

QL.base64 = function (bytes) {
  var s = '';
  for (var i = 0; i < bytes.length; i += 0x8000) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(s);
};
QL.unbase64 = function (text) {
  var s = atob(text), out = new Uint8Array(s.length);
  for (var i = 0; i < s.length; ++i) out[i] = s.charCodeAt(i);
  return out;
};

// The name of a file in the data folder that is worth a copy on leaving:
// not a file set aside as damaged, nor one being written.
QL.leaveName = function (path) {
  var name = path.slice(QL.dataDir.length + 1);
  if (path.indexOf(QL.dataDir + '/') !== 0 || !/^[A-Za-z0-9_.-]{1,64}$/.test(name)) return '';
  if (name.indexOf('.damaged-') >= 0 || /\.tmp$/.test(name)) return '';
  return name;
};

QL.keepForLeaving = function (path, stamp, generations) {
  var name = QL.leaveName(path);
  if (!name) return;
  var bytes;
  try {
    bytes = FS.readFile(path);
  } catch (e) {
    return;
  }
  if (QL.leaveWays.indexOf('mirror') >= 0) {
    try {
      localStorage.setItem(QL.leavePrefix + name,
                           JSON.stringify({t: stamp, g: generations, b: QL.base64(bytes)}));
    } catch (e) {
      // Full or refused: the write-back still runs.
    }
  }
  if (QL.leaveWays.indexOf('idb') >= 0 && QL.leaveDb) {
    try {
      QL.leaveDb.transaction('files', 'readwrite').objectStore('files')
          .put({t: stamp, g: generations, b: bytes.slice()}, name);
    } catch (e) {}
  }
};

// A file the game removed (or set aside) must not come back from its copy.
QL.forgetForLeaving = function (path) {
  var name = QL.leaveName(path);
  if (!name) return;
  try {
    localStorage.removeItem(QL.leavePrefix + name);
  } catch (e) {}
  if (QL.leaveDb) {
    try {
      QL.leaveDb.transaction('files', 'readwrite').objectStore('files').delete(name);
    } catch (e) {}
  }
};

// Opens the IndexedDB side (when it is one of the ways) and gathers every
// copy left behind, newest per file: {name: {t, g, b}}.
QL.openLeaveStore = function () {
  var found = {};
  var take = function (name, c) {
    if (c && typeof c.t === 'number' && c.b && (!found[name] || found[name].t < c.t)) found[name] = c;
  };
  try {
    for (var i = 0; i < localStorage.length; ++i) {
      var key = localStorage.key(i);
      if (key.indexOf(QL.leavePrefix) !== 0) continue;
      var c = JSON.parse(localStorage.getItem(key));
      if (c && typeof c.b === 'string') c.b = QL.unbase64(c.b);
      take(key.slice(QL.leavePrefix.length), c);
    }
  } catch (e) {
    console.warn('quellmark: a copy kept on leaving could not be read', e);
  }
  if (QL.leaveWays.indexOf('idb') < 0 || !window.indexedDB) return Promise.resolve(found);
  return new Promise(function (resolve) {
    var open = indexedDB.open('quellmark-leaving', 1);
    open.onupgradeneeded = function () {
      open.result.createObjectStore('files');
    };
    open.onerror = function () {
      resolve(found);
    };
    open.onsuccess = function () {
      QL.leaveDb = open.result;
      var store = QL.leaveDb.transaction('files', 'readonly').objectStore('files');
      var req = store.openCursor();
      req.onsuccess = function () {
        var cur = req.result;
        if (!cur) return resolve(found);
        if (cur.value && cur.value.b) cur.value.b = new Uint8Array(cur.value.b);
        take(String(cur.key), cur.value);
        cur.continue();
      };
      req.onerror = function () {
        resolve(found);
      };
    };
  });
};

// Puts back each copy newer than its file; a save's older self moves down
// to name.1 as a save of its own would have moved it.
QL.restoreLeftBehind = function (found) {
  var restored = 0;
  Object.keys(found).forEach(function (name) {
    if (!/^[A-Za-z0-9_.-]{1,64}$/.test(name)) return;
    var c = found[name], path = QL.dataDir + '/' + name, st = null;
    try {
      st = FS.stat(path);
    } catch (e) {}
    var had = st ? st.mtime.getTime() : -1;
    if (had >= c.t) return;
    try {
      if (st && c.g) {
        if (FS.analyzePath(path + '.1').exists) FS.rename(path + '.1', path + '.2');
        FS.rename(path, path + '.1');
      }
      FS.writeFile(path, c.b);
      FS.utime(path, c.t, c.t);
      QL.lastStamp = Math.max(QL.lastStamp, c.t);
      restored++;
    } catch (e) {
      console.warn('quellmark: a copy kept on leaving could not be put back', e);
    }
  });
  QL.restored = restored;
  if (restored) QL.persist();
};

// Asked once the player has something to lose; the browser may then keep
// the saves when it runs short of space.
QL.askPersistence = function () {
  if (QL.persistAsked || !navigator.storage || !navigator.storage.persist) return;
  QL.persistAsked = true;
  navigator.storage.persist().then(function (granted) {
    QL.persistGranted = granted;
  }).catch(function () {});
};

QL.hasFile = function (name) {
  return FS.analyzePath(QL.dataDir + '/' + name).exists;
};

QL.listFiles = function () {
  return FS.readdir(QL.dataDir).filter(function (n) { return n !== '.' && n !== '..'; }).sort();
};

// For the tests: spoils a saved file as a broken disk or a bad write would.
QL.spoilFile = function (name) {
  FS.writeFile(QL.dataDir + '/' + name, 'this is not a save');
  QL.touchAndPersist(QL.dataDir + '/' + name);
};

QL.storageIdle = function () {
  return !QL.syncing && !QL.syncAgain;
};

// Phones report pixel ratios of 3 and more. The canvas draws at the
// device's own ratio up to 3 while the frames keep their pace; a device that
// falls behind at more than 2 draws at 2 from then on (and the browser scales
// that up the last step).
QL.maxPixelRatio = 3;
QL.paceIntervals = [];
QL.PACE_FRAMES = 60;  // about a second of play
QL.PACE_SLOW_MS = 22;  // a median frame slower than this is under 45 frames a second

QL.watchPace = function (interval) {
  // Measuring a ratio (tests only): the ratio stays as it is.
  if (window.QL_KEEP_RATIO) return;
  var r = Math.min(window.devicePixelRatio || 1, QL.maxPixelRatio);
  // A hidden page's or a paused game's gaps say nothing of drawing.
  if (r <= 2 || interval > 250 || document.visibilityState !== 'visible' || QL.turnShown) {
    QL.paceIntervals.length = 0;
    return;
  }
  QL.paceIntervals.push(interval);
  if (QL.paceIntervals.length < QL.PACE_FRAMES) return;
  var s = QL.paceIntervals.slice().sort(function (a, b) { return a - b; });
  QL.paceIntervals.length = 0;
  if (s[s.length >> 1] > QL.PACE_SLOW_MS) QL.maxPixelRatio = 2;
};

QL.fit = function (out) {
  var cv = QL.screen().cv;
  var w = window.innerWidth || cv.clientWidth || 720, h = window.innerHeight || cv.clientHeight || 1280;
  var r = Math.min(window.devicePixelRatio || 1, QL.maxPixelRatio);
  var pw = Math.max(1, Math.round(w * r)), ph = Math.max(1, Math.round(h * r));
  if (cv.width !== pw || cv.height !== ph) {
    cv.width = pw;
    cv.height = ph;
    QL.prepare(QL.screen().cx);
  }
  var p = out >> 3;
  HEAPF64[p] = w;
  HEAPF64[p + 1] = h;
  HEAPF64[p + 2] = r;
};

QL.insets = function (out) {
  if (!QL.insetProbe) {
    var d = document.createElement('div');
    d.style.cssText = 'position:fixed;visibility:hidden;pointer-events:none;' +
        'padding:env(safe-area-inset-top) env(safe-area-inset-right) ' +
        'env(safe-area-inset-bottom) env(safe-area-inset-left)';
    document.body.appendChild(d);
    QL.insetProbe = d;
  }
  var s = getComputedStyle(QL.insetProbe), p = out >> 3;
  HEAPF64[p] = parseFloat(s.paddingTop) || 0;
  HEAPF64[p + 1] = parseFloat(s.paddingRight) || 0;
  HEAPF64[p + 2] = parseFloat(s.paddingBottom) || 0;
  HEAPF64[p + 3] = parseFloat(s.paddingLeft) || 0;
  HEAPF64[p + 4] = window.innerWidth || 0;
  HEAPF64[p + 5] = window.innerHeight || 0;
};

QL.frameDone = function (update, draw) {
  var now = performance.now();
  QL.frames++;
  if (QL.firstFrameMs === null) QL.firstFrameMs = now;
  if (QL.lastFrameAt !== null) {
    if (QL.intervals.length < 4000) QL.intervals.push(now - QL.lastFrameAt);
    QL.watchPace(now - QL.lastFrameAt);
  }
  QL.lastFrameAt = now;
  // Kept whole for the first minute or so, enough for the figures of a staged scene.
  if (QL.update.length < 4000) {
    QL.update.push(update);
    QL.draw.push(draw);
  }
};

QL.audioContexts = function () {
  var list = [];
  try {
    for (var id in AL.contexts) {
      var c = AL.contexts[id];
      if (c && c.audioCtx) list.push(c.audioCtx);
    }
  } catch (e) {}
  return list;
};

QL.resumeAudio = function () {
  QL.audioContexts().forEach(function (ac) {
    if (ac.state !== 'running') ac.resume().catch(function () {});
  });
};

// Browsers let audio start only inside the handler of an event that counts
// as the user's own (a tap's end, a click, a key; not a touch's start), and
// some refuse the first try or suspend it again later (a phone call): every
// such event tries again while it does not run.
QL.AUDIO_EVENTS = ['touchend', 'pointerup', 'click', 'keydown'];
QL.wakeAudioOnInput = function () {
  QL.AUDIO_EVENTS.forEach(function (t) { document.addEventListener(t, QL.resumeAudio, true); });
};

// The state of the sound output's audio context ("suspended" until the first press).
QL.audioState = function () {
  var list = QL.audioContexts();
  return list.length ? list[0].state : 'none';
};

// The hidden input can take the focus only while a text field is edited:
// Tab never lands on it otherwise.
QL.textInput = function (on) {
  var input = document.getElementById('text-input');
  if (!input) return;
  if (on) {
    input.disabled = false;
    input.value = '';
    input.focus({preventScroll: true});
  } else {
    input.blur();
    input.disabled = true;
  }
};

// What a toast says goes to screen readers too, once per toast. The same
// words again must still change the region, or they would not be read.
QL.announce = function (text) {
  var el = document.getElementById('announce');
  if (!el || !text) return;
  el.textContent = el.textContent === text ? text + '\u00a0' : text;
};

QL.prefersReducedMotion = function () {
  return !!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches);
};

// A touch device held sideways: the card asks for portrait and the game waits under it.
QL.turnShown = false;
QL.touchDevice = function () {
  return ('ontouchstart' in window) || navigator.maxTouchPoints > 0;
};
QL.checkTurn = function () {
  var want = QL.touchDevice() && window.innerWidth > window.innerHeight;
  if (want !== QL.turnShown) {
    QL.turnShown = want;
    var card = document.getElementById('turn');
    if (card) card.className = want ? 'shown' : '';
  }
  return want;
};

QL.consoleLine = function (line, error) {
  (error ? console.error : console.log)(line);
  QL.lines.push(line);
  if (QL.lines.length > 200) QL.lines.shift();
};

QL.exited = function (status) {
  QL.exitStatus = status;
  if (status !== 0 && !QL.dataLocked) {
    var loading = document.getElementById('loading');
    if (loading) {
      loading.style.display = 'flex';
      loading.className = 'failed';
      loading.querySelector('.label').textContent =
          'Quellmark is already open in another tab. Close it there to play here.';
    }
  }
};

QL.watchPage = function () {
  var call = function (name, types, args) {
    Module.ccall(name, null, types, args);
  };
  var input = document.getElementById('text-input');
  if (input) {
    var commit = function () {
      var v = input.value;
      input.value = '';
      if (v) call('ql_web_text', ['string'], [v]);
    };
    input.addEventListener('compositionupdate', function (e) {
      call('ql_web_editing', ['string'], [e.data || '']);
    });
    input.addEventListener('compositionend', function () {
      call('ql_web_editing', ['string'], ['']);
      commit();
    });
    input.addEventListener('input', function (e) {
      if (!e.isComposing) commit();
    });
    input.addEventListener('keydown', function (e) {
      if (e.isComposing) return;
      if (e.key === 'Backspace') {
        call('ql_web_key', ['number'], [1]);
        e.preventDefault();
      } else if (e.key === 'Enter') {
        call('ql_web_key', ['number'], [2]);
        e.preventDefault();
      }
    });
  }
  // Esc acts as on the desktop: it closes the panel on top. Backspace and
  // Enter reach the game through the text input above, while a field is edited.
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && !e.isComposing) {
      call('ql_web_key', ['number'], [3]);
      e.preventDefault();
    }
  });
  // Back on the network: a daily time kept while offline is sent now.
  window.addEventListener('online', function () {
    call('ql_web_network_back', [], []);
  });
  QL.wakeAudioOnInput();
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') call('ql_web_lifecycle', ['number'], [1]);
  });
  window.addEventListener('blur', function () {
    call('ql_web_lifecycle', ['number'], [0]);
  });
  window.addEventListener('pagehide', function () {
    call('ql_web_lifecycle', ['number'], [2]);
  });
};

window.quellmark = QL;
