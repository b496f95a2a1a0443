/**
 * @fileoverview Names that the code outside the program's script (the page, and the browser tests
 * that drive it) uses on the runtime's objects, declared to the Closure Compiler, which keeps
 * every property name it is told of and renames the rest. The objects themselves are reached
 * through quoted names, which it keeps too (Module['FS']).
 * @externs
 */

/** The file system's functions (Module['FS']) and the streams they take. */
var StarfieldFileSystem = {};
StarfieldFileSystem.open;
StarfieldFileSystem.write;
StarfieldFileSystem.ftruncate;
StarfieldFileSystem.close;
StarfieldFileSystem.unlink;
StarfieldFileSystem.readFile;
/** A stream's file descriptor and path, and readFile's option of the text's encoding. */
StarfieldFileSystem.fd;
StarfieldFileSystem.path;
StarfieldFileSystem.encoding;
