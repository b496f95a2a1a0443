// Appended to the program's script (--post-js), inside Emscripten's runtime.

// main runs across the waits in which the page goes on (one a frame, or until an event), and
// the runtime takes a return from main for the end of the program only when it comes before the
// first wait. Its return after the last one ends the runtime here with main's exit status, as a
// desktop process ends when main returns.
// exit() ends the runtime by throwing ExitStatus, which is how the program ends, not an error: it
// is caught here, or the page would report an uncaught rejection.
Asyncify.asyncPromiseHandlers = {
  resolve: function (status) {
    try {
      exit(status);
    } catch (error) {
      if (!(error instanceof ExitStatus)) throw error;
    }
  },
  reject: function (error) { throw error; },
};

// For every wait Asyncify allocates a block for the saved call stack and frees it as the wait
// ends, so a frame would allocate and free one. The program waits once a frame for the whole of
// its run: one block, allocated at the first wait and kept, serves every wait.
(function () {
  var kept = 0;
  var allocate = Asyncify.allocateData;
  Asyncify.allocateData = function () {
    if (kept === 0) kept = allocate();
    Asyncify.setDataHeader(kept, kept + 12, Asyncify.StackSize);
    Asyncify.setDataRewindFunc(kept);
    return kept;
  };
  var free = _free;
  var keepingFree = function (pointer) {
    if (pointer === kept && pointer !== 0) return;
    free(pointer);
    // Emscripten's first call of _free replaces the variable with the module's own export.
    _free = keepingFree;
  };
  _free = keepingFree;
})();
