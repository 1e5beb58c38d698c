// The page's side of the browser host: the address's options as the program's command line, the
// settings and kept games folders kept in the browser's IndexedDB, the languages, the canvas that shows the frames,
// full screen, and window.korvane for scripts and tests.
(function () {
  'use strict';
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('canvas');
  const message = document.getElementById('message');
  const scriptText = params.get('script');
  const settingsDir = '/settings';
  // The kept games: the program's data folder, where they lie in korvane/games as on the desktop.
  const dataDir = '/data';
  const gamesDir = dataDir + '/korvane/games';
  // The script reader's limit: a replay from a link or a file larger than that is refused before it
  // is read whole.
  const maxReplayBytes = 16 * 1024 * 1024;
  const scriptFile = '/page.script';
  // A browser that never answers about its storage must not keep the game from starting.
  const storageWaitMs = 3000;
  // Settings stored as the page closes, on their way to IndexedDB (see keepPending).
  const pendingKey = 'korvane-settings-pending';
  // A grab is the whole canvas, 300 kB at 240x320: a long script keeps only its latest ones.
  const maxGrabs = 256;

  const korvane = {
    // Plays lines of the offscreen host's script language on a clock that then moves only when
    // told; returns '' or what was wrong with the script.
    play(text) { return Module.ccall('korvane_play', 'string', ['string'], [String(text)]); },
    grabs: new Map(), // the canvas at each `grab NAME` of a script, the newest maxGrabs of them
    firstFrame: 0, // performance.now() when the first frame reached the canvas
    scriptPlayed: false, // the address's script has played to its end
    storage: 'pending', // then 'kept', or 'refused' when the browser keeps nothing
    copies: 0, // copies of the settings and kept games into the browser's storage, finished
    watching: false, // a kept game, a link's or a dropped file's is playing
    watched: null, // the canvas as a watched game's last input had played
    // The kept games as the index lists them: file, score, seconds, ended (Unix time), initials.
    keptGames() {
      let text;
      try {
        text = FS.readFile(gamesDir + '/index', { encoding: 'utf8' });
      } catch (e) {
        return [];
      }
      return text.split('\n').slice(1).filter((line) => line).map((line) => {
        const [file, score, seconds, ended, initials] = line.split(' ');
        return { file, score: Number(score), seconds: Number(seconds), ended: Number(ended),
          initials: initials === '-' ? '' : initials.replace(/_/g, ' ') };
      });
    },
    // The text of the kept game `file`.
    keptReplay(file) { return FS.readFile(gamesDir + '/' + file, { encoding: 'utf8' }); },
    // A link that plays the kept game `file` (the newest when none is named).
    async link(file) {
      const games = korvane.keptGames();
      if (!file) {
        const newest = games.reduce((a, b) => (!a || b.ended >= a.ended ? b : a), null);
        if (newest) file = newest.file;
      }
      if (!file || !games.some((g) => g.file === file)) throw new Error('no such kept game');
      const replay = korvane.keptReplay(file);
      const base = location.href.replace(/[?#].*$/, '');
      return base + '#replay=' + await deflated(replay);
    },
    // Plays a replay's text as someone else's game, then the title screen; '' or what was wrong.
    watch(text) { return Module.ccall('korvane_watch', 'string', ['string'], [String(text)]); },
    // Resolves once what the program has written so far is in the browser's storage.
    stored() { return new Promise((resolve) => Module.korvanePersist(resolve)); },
  };
  window.korvane = korvane;

  // base64url: the link's alphabet, no padding.
  function toBase64Url(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function fromBase64Url(text) {
    const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(plain.length);
    for (let i = 0; i < plain.length; i++) bytes[i] = plain.charCodeAt(i);
    return bytes;
  }

  async function deflated(text) {
    const stream = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return toBase64Url(new Uint8Array(await new Response(stream).arrayBuffer()));
  }

  // Inflated a piece at a time, so that a link made to inflate to gigabytes stops at the limit.
  async function inflated(bytes) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const pieces = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > maxReplayBytes) {
        reader.cancel().catch(() => {});
        throw new Error('it inflates to more than ' + maxReplayBytes + ' bytes');
      }
      pieces.push(value);
    }
    return new TextDecoder().decode(await new Blob(pieces).arrayBuffer());
  }

  function refuseReplay(where, why) {
    console.warn('korvane: the replay ' + where + ' cannot be watched (' + why + ')');
    message.textContent += 'the replay ' + where + ' cannot be watched: ' + why + '\n';
  }

  function watchReplay(where, text) {
    const why = korvane.watch(text);
    if (why) refuseReplay(where, why);
  }

  // A link's game plays as soon as the game has started.
  async function watchLink() {
    const match = /^#replay=([A-Za-z0-9_-]+)$/.exec(location.hash);
    if (!match) {
      if (location.hash.startsWith('#replay=')) refuseReplay('in the link', 'it is not base64url');
      return;
    }
    let text;
    try {
      text = await inflated(fromBase64Url(match[1]));
    } catch (e) {
      refuseReplay('in the link', e.message || String(e));
      return;
    }
    watchReplay('in the link', text);
  }

  const args = [];
  for (const name of ['size', 'seed', 'rotate']) {
    if (params.has(name)) args.push('-' + name, params.get(name));
  }
  if (scriptText !== null) args.push('-script', scriptFile);
  // A page with a script stands in for a person only when asked, as on the desktop: its games are
  // then kept as a player's are.
  if (params.has('keep-games')) args.push('-keep-games');
  Module.arguments = args;
  // The program's name, which its messages begin with.
  Module.thisProgram = 'korvane';
  Module.canvas = canvas;
  Module.print = (text) => console.log(text);
  Module.printErr = (text) => {
    console.error(text);
    message.textContent += text + '\n';
  };

  // The catalogues are named de, de_DE, ...; anything else in a language tag is dropped.
  function languages() {
    const forced = params.get('lang');
    const list = forced ? [forced] : (navigator.languages || [navigator.language || '']);
    return list.map((tag) => String(tag).replace(/-/g, '_').replace(/[^A-Za-z0-9_]/g, ''))
      .filter((tag) => tag).join(':');
  }

  function refuseStorage(why) {
    korvane.storage = 'refused';
    console.warn('korvane: this browser keeps no settings or games (' + why +
      '); playing with the defaults, and a flip lasts only until the page closes');
  }

  // Beside the loader of the embedded files, which has put its own step here already.
  Module.preRun = Module.preRun || [];

  // Served by korvane-server, the page's own origin is a board: its table shows beside the player's
  // and new best games go to it. Asked once, before the program starts; opened from disk, or from a
  // host that answers with no table, there is none. The program reads every answer itself.
  const boardWaitMs = 3000;
  korvane.board = false;
  if (location.protocol === 'http:' || location.protocol === 'https:') {
    Module.preRun.push(function () {
      let waiting = true;
      const done = () => {
        if (!waiting) return;
        waiting = false;
        removeRunDependency('korvane-board');
      };
      addRunDependency('korvane-board');
      setTimeout(done, boardWaitMs);
      fetch('/api/scores?limit=1', { cache: 'no-store' })
        .then((response) => (response.ok ? response.json() : null))
        .then((answer) => {
          if (waiting && answer && Array.isArray(answer.scores)) {
            korvane.board = true;
            Module.arguments.push('-board', location.origin);
          }
        }, () => {})
        .finally(done);
    });
  }
  Module.preRun.push(function () {
    ENV.LANGUAGE = languages();
    ENV.XDG_CONFIG_HOME = settingsDir;
    ENV.XDG_DATA_HOME = dataDir;
    if (scriptText !== null) FS.writeFile(scriptFile, scriptText);
    FS.mkdir(settingsDir);
    FS.mkdir(dataDir);
    try {
      // One copy to and from the browser takes both folders.
      FS.mount(IDBFS, {}, settingsDir);
      FS.mount(IDBFS, {}, dataDir);
    } catch (e) {
      refuseStorage(e);
      return;
    }
    let waiting = true;
    const done = () => {
      if (!waiting) return;
      waiting = false;
      removeRunDependency('korvane-settings');
    };
    addRunDependency('korvane-settings');
    setTimeout(() => {
      if (waiting) refuseStorage('no answer from its storage');
      done();
    }, storageWaitMs);
    try {
      FS.syncfs(true, (error) => {
        if (!waiting) return;
        if (error) {
          refuseStorage(error);
        } else {
          korvane.storage = 'kept';
          takePending();
        }
        done();
      });
    } catch (e) {
      refuseStorage(e);
      done();
    }
  });

  // Settings go to the browser after every store. One copy at a time; a store during a copy is
  // copied after it. Nothing is copied when loading them failed: that would overwrite what the
  // browser may still hold with the defaults.
  let copying = false;
  let copyAgain = false;
  let whenCopied = [];
  Module.korvanePersist = function persist(then) {
    showShare();
    if (korvane.storage !== 'kept') return;
    if (then) whenCopied.push(then);
    if (copying) {
      copyAgain = true;
      return;
    }
    copying = true;
    const waiting = whenCopied;
    whenCopied = [];
    FS.syncfs(false, (error) => {
      copying = false;
      if (error) console.warn('korvane: the browser did not keep the settings and games (' + error + ')');
      else {
        korvane.copies++;
        waiting.forEach((f) => f());
      }
      if (copyAgain) {
        copyAgain = false;
        persist();
      }
    });
  };

  // A closing page lives too briefly for the copy into IndexedDB, which takes two trips. The files
  // also go, at once, to localStorage, and the next start moves them into IndexedDB.
  function keepPending() {
    if (korvane.storage !== 'kept') return;
    try {
      const files = {};
      for (const name of FS.readdir(settingsDir)) {
        const file = settingsDir + '/' + name;
        if (!name.startsWith('.') && FS.isFile(FS.stat(file).mode))
          files[name] = FS.readFile(file, { encoding: 'utf8' });
      }
      localStorage.setItem(pendingKey, JSON.stringify(files));
    } catch (e) {
      // Without localStorage the copy into IndexedDB is all there is.
    }
  }

  function takePending() {
    let text = null;
    try {
      text = localStorage.getItem(pendingKey);
    } catch (e) {
      return;
    }
    if (text === null) return;
    try {
      const files = JSON.parse(text);
      for (const name of Object.keys(files)) {
        if (/^[A-Za-z0-9_-][A-Za-z0-9_.-]*$/.test(name))
          FS.writeFile(settingsDir + '/' + name, String(files[name]));
      }
    } catch (e) {
      console.warn('korvane: the settings kept as the page last closed are unreadable; left as they were');
    }
    Module.korvanePersist(() => {
      try { localStorage.removeItem(pendingKey); } catch (e) { /* taken again next time */ }
    });
  }

  Module.korvaneLayout = (x, y, w, h, scale, rotation) => {
    canvas.style.transform = rotation === 90
      ? `translate(${x}px, ${y + h}px) rotate(-90deg) scale(${scale})`
      : `translate(${x}px, ${y}px) scale(${scale})`;
  };

  // The host's copy of the picture lies in the program's memory; the canvas takes the changed part.
  let context = null;
  let image = null;
  Module.korvanePut = (pointer, width, height, x, y, w, h) => {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!context) context = canvas.getContext('2d', { alpha: false, desynchronized: true });
    if (!image || image.width !== width || image.height !== height || image.pointer !== pointer ||
        image.data.buffer !== HEAPU8.buffer) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4),
        width, height);
      image.pointer = pointer;
    }
    context.putImageData(image, 0, 0, x, y, w, h);
    if (!korvane.firstFrame) korvane.firstFrame = performance.now();
  };

  Module.korvaneScriptPlayed = () => { korvane.scriptPlayed = true; };

  Module.korvaneWatching = (watching) => {
    korvane.watching = !!watching;
    if (watching) korvane.watched = null;
  };

  Module.korvaneWatchPlayed = () => {
    if (context) korvane.watched = context.getImageData(0, 0, canvas.width, canvas.height);
  };

  // The program has started: a link's game plays now.
  Module.postRun = Module.postRun || [];
  Module.postRun.push(() => { watchLink(); });

  // A replay file dropped onto the page plays as a link's does.
  addEventListener('dragover', (e) => e.preventDefault());
  addEventListener('drop', (e) => {
    e.preventDefault();
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (!file) return;
    if (file.size > maxReplayBytes) {
      refuseReplay(file.name, 'it is larger than ' + maxReplayBytes + ' bytes');
      return;
    }
    file.text().then((text) => watchReplay(file.name, text),
      (error) => refuseReplay(file.name, error.message || String(error)));
  });

  // The tab's icon: the program's picture doubled without smoothing, centred on a square; the browser
  // makes it as small as the tab needs.
  Module.korvaneIcon = (pointer, width, height) => {
    const scale = 2;
    const size = Math.max(width, height) * scale;
    const picture = new OffscreenCanvas(width, height);
    picture.getContext('2d').putImageData(
      new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4).slice(), width, height), 0, 0);
    const icon = document.createElement('canvas');
    icon.width = icon.height = size;
    const context = icon.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, (size - width * scale) >> 1, (size - height * scale) >> 1, width * scale, height * scale);
    document.querySelector('link[rel="icon"]').href = icon.toDataURL('image/png');
  };

  Module.korvaneGrabbed = (name) => {
    if (!context) return;
    // Taken again, a name becomes the newest.
    korvane.grabs.delete(name);
    if (korvane.grabs.size >= maxGrabs) korvane.grabs.delete(korvane.grabs.keys().next().value);
    korvane.grabs.set(name, context.getImageData(0, 0, canvas.width, canvas.height));
  };

  // The page going away ends the run, which stores the settings; a page shown again from the
  // browser's cache begins a new one.
  addEventListener('pagehide', () => {
    if (!Module._korvane_page_hidden) return;
    Module._korvane_page_hidden();
    keepPending();
  });
  addEventListener('pageshow', (e) => {
    if (e.persisted && Module._korvane_page_shown) Module._korvane_page_shown();
  });

  // Sound from the game's mixer, at its own rate; the browser allows it only after a key or a tap.
  // The mixer runs here, on the page's thread: the audio thread's worklet only plays what it is sent,
  // and says how much it has taken, so that as much again is mixed and sent. Two blocks are kept
  // queued there against a busy moment here: 85 ms, of which 43 are left when the page hears. Each
  // message wakes both threads, which costs more than the mixing, so the blocks are long. A running
  // audio context costs the browser several per cent of a core, and putting it to sleep and waking it
  // again far less than a second of that, so after half a second with nothing to hear it sleeps, and
  // the host wakes it for the next sound. What was queued as it fell asleep is silence: an empty block
  // drops it as the audio wakes, and the new sound follows at once instead of 85 ms later.
  const feedFrames = 2048;
  const queuedFrames = 2 * feedFrames;
  const sleepAfterSeconds = 0.5;
  // A report of frames taken carries, above this, how many times the queue has been dropped, so that
  // one sent before a drop is not counted against the queue after it.
  const reportBase = 4 * queuedFrames;
  const feedSource = `
    class KorvaneFeed extends AudioWorkletProcessor {
      constructor() {
        super();
        this.blocks = [];
        this.offset = 0;
        this.taken = 0;
        this.elapsed = 0;
        this.drops = 0;
        this.port.onmessage = (e) => {
          if (e.data.length) {
            this.blocks.push(e.data);
            return;
          }
          this.blocks = [];
          this.offset = 0;
          this.taken = 0;
          this.elapsed = 0;
          this.drops++;
        };
      }
      process(inputs, outputs) {
        const out = outputs[0][0];
        let done = 0;
        while (done < out.length && this.blocks.length) {
          const block = this.blocks[0];
          const n = Math.min(out.length - done, block.length - this.offset);
          out.set(block.subarray(this.offset, this.offset + n), done);
          done += n;
          this.offset += n;
          if (this.offset === block.length) {
            this.blocks.shift();
            this.offset = 0;
          }
        }
        // Nothing queued: silence until the next block comes. The page hears of what was taken
        // now and then even so, and tops the queue up.
        out.fill(0, done);
        this.taken += done;
        this.elapsed += out.length;
        if (this.elapsed >= ${feedFrames}) {
          this.port.postMessage(this.drops * ${reportBase} + this.taken);
          this.taken = 0;
          this.elapsed = 0;
        }
        return true;
      }
    }
    registerProcessor('korvane-feed', KorvaneFeed);`;
  let audio = null;
  let feed = null;
  let drops = 0;
  let queued = 0;
  let asleep = false;
  let quietFrames = 0;
  function sendSound(frames) {
    for (; frames > 0; frames -= feedFrames) {
      const n = Math.min(frames, feedFrames);
      const block = new Float32Array(n);
      const pointer = Module._korvane_mix(n);
      if (pointer) {
        const samples = new Int16Array(HEAPU8.buffer, pointer, n);
        for (let i = 0; i < n; i++) block[i] = samples[i] / 32768;
      }
      feed.port.postMessage(block, [block.buffer]);
      queued += n;
      quietFrames = Module._korvane_sound_idle() ? quietFrames + n : 0;
    }
    if (quietFrames >= sleepAfterSeconds * audio.sampleRate && !asleep) {
      asleep = true;
      audio.suspend().catch(() => {});
      Module._korvane_sound_asleep();
    }
  }
  function startAudio() {
    if (audio) {
      if (audio.state === 'suspended' && !asleep && !document.hidden) audio.resume().catch(() => {});
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.AudioWorkletNode || !Module._korvane_mix) return;
    const fail = (e) => console.warn('korvane: no sound (' + e + ')');
    try {
      audio = new Context({ sampleRate: Module._korvane_sample_rate() });
      // A data: address rather than a blob: one, which a page opened from disk (an opaque origin)
      // cannot load into a worklet.
      const url = 'data:text/javascript,' + encodeURIComponent(feedSource);
      audio.audioWorklet.addModule(url).then(() => {
        feed = new AudioWorkletNode(audio, 'korvane-feed', { numberOfInputs: 0, outputChannelCount: [1] });
        feed.port.onmessage = (e) => {
          if (Math.floor(e.data / reportBase) !== drops) return;
          queued -= e.data % reportBase;
          if (queued < queuedFrames) sendSound(queuedFrames - queued);
        };
        feed.connect(audio.destination);
        sendSound(queuedFrames);
      }).catch(fail);
    } catch (e) {
      fail(e);
    }
  }
  Module.korvaneWakeSound = () => {
    if (!audio || !asleep) return;
    asleep = false;
    quietFrames = 0;
    // Mixed once the host's call that woke the sound has returned.
    if (feed) {
      queueMicrotask(() => {
        drops++;
        feed.port.postMessage(new Float32Array(0));
        queued = 0;
        sendSound(queuedFrames);
      });
    }
    if (!document.hidden) audio.resume().catch(() => {});
  };
  // A tap lets sound start only once it ends, on some browsers; a click counts as well as a press.
  for (const type of ['keydown', 'mousedown', 'touchstart', 'touchend', 'click'])
    addEventListener(type, startAudio, true);
  // A hidden page is silent anyway: the browser need not keep asking for samples.
  document.addEventListener('visibilitychange', () => {
    if (!audio) return;
    if (document.hidden) audio.suspend().catch(() => {});
    else if (!asleep) audio.resume().catch(() => {});
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(() => {});
  }
  // F11 reaches the host, whose viewer's policy decides what it does, as on the desktop.
  Module.korvaneToggleFullscreen = toggleFullscreen;
  // A finger moving over the page neither scrolls nor zooms it; with the move taken here, the touch's
  // end stays the game's to take too.
  addEventListener('touchmove', (e) => e.preventDefault(), { passive: false });
  const button = document.getElementById('fullscreen');
  // Where the browser offers no full screen (an iPhone's), there is nothing to press.
  if (!document.fullscreenEnabled) button.hidden = true;
  // The button's presses are not the stylus's.
  for (const type of ['mousedown', 'mouseup', 'touchstart', 'touchend'])
    button.addEventListener(type, (e) => e.stopPropagation());
  button.addEventListener('click', toggleFullscreen);

  // The latest kept game as a link, on the clipboard; nothing to press before a game is kept.
  const share = document.getElementById('share');
  function showShare() { share.hidden = korvane.keptGames().length === 0; }
  share.hidden = true;
  Module.postRun.push(showShare);
  for (const type of ['mousedown', 'mouseup', 'touchstart', 'touchend'])
    share.addEventListener(type, (e) => e.stopPropagation());
  share.addEventListener('click', () => {
    korvane.link().then((url) => navigator.clipboard.writeText(url)).then(
      () => { share.textContent = 'Link copied'; },
      (error) => { share.textContent = korvane.keptGames().length ? 'Not copied' : 'No game yet'; })
      .finally(() => setTimeout(() => { share.textContent = 'Copy link'; }, 2000));
  });
})();
