// JavaScript for the browser build's GL, linked with --js-library: where Emscripten's WebGL
// functions differ from desktop GL 1.1 in what the program relies on.

// Desktop GL does nothing when no context is current, and the program carries on without one
// (a failed start-up step); Emscripten's functions need one. Every GL and GLU function the
// program links is wrapped so that it does nothing while none is current. The wrapper is named
// after the GL function, and so is the swap (eglSwapBuffers), as the tests know the calls they
// record and count: names given as text, which the script's minifier leaves as they are (it
// renames the functions themselves, and the module's imports).
var starfieldGLFunctions = Object.keys(LibraryManager.library).filter(function(name) {
  return /^glu?[A-Z]\w*$/.test(name) && typeof LibraryManager.library[name] === 'function';
});

mergeInto(LibraryManager.library, {
  $StarfieldWhenCurrent__deps: ['$GLEmulation', 'eglSwapBuffers'],
  $StarfieldWhenCurrent__postset: starfieldGLFunctions.map(function(name) {
    return 'if (typeof _' + name + ' != "undefined") _' + name + ' = StarfieldWhenCurrent(_' + name + ', "' + name + '");';
  }).concat(['Object.defineProperty(_eglSwapBuffers, "name", { value: "eglSwapBuffers" });']).join('\n'),
  $StarfieldWhenCurrent: function(call, name) {
    var whenCurrent = function() {
      if (GLctx) return call.apply(null, arguments);
    };
    Object.defineProperty(whenCurrent, 'name', { value: name });
    return whenCurrent;
  },

  // WebGL always interpolates perspective-correctly and has no such hint, so the perspective
  // correction hint asks for what is done anyway; WebGL would reject the target. Other hints go
  // on to WebGL.
  glHint__sig: 'vii',
  glHint: function(target, mode) {
    if (target == 0x0C50 /* GL_PERSPECTIVE_CORRECTION_HINT */) return;
    GLctx.hint(target, mode);
  },

  // The emulation's shaders always interpolate colours across a primitive, which is what
  // GL_SMOOTH asks for; GL_FLAT, which they cannot do, is reported with the emulation's own
  // warning.
  glShadeModel__sig: 'vi',
  glShadeModel: function(mode) {
    if (mode != 0x1D01 /* GL_SMOOTH */) warnOnce('TODO: glShadeModel');
  },

  // WebGL 1 has no read buffer to choose: pixels are read from the drawing buffer, which is the
  // back buffer until the frame is presented, as GL_BACK reads on the desktop.
  glReadBuffer__sig: 'vi',
  glReadBuffer: function(mode) {},

  // WebGL 1 reads pixels only as RGBA bytes; desktop GL reads RGB too. RGB is read as RGBA and
  // packed, rows aligned as GL_PACK_ALIGNMENT says.
  glReadPixels__sig: 'viiiiiii',
  glReadPixels__deps: ['$emscriptenWebGLGetTexPixelData'],
  glReadPixels: function(x, y, width, height, format, type, pixels) {
    if (format == 0x1907 /* GL_RGB */ && type == 0x1401 /* GL_UNSIGNED_BYTE */) {
      var rgba = new Uint8Array(width * height * 4);
      GLctx.readPixels(x, y, width, height, 0x1908 /* GL_RGBA */, type, rgba);
      var alignment = GLctx.getParameter(0x0D05 /* GL_PACK_ALIGNMENT */);
      var stride = Math.ceil(width * 3 / alignment) * alignment;
      for (var row = 0; row < height; ++row)
        for (var column = 0; column < width; ++column)
          for (var channel = 0; channel < 3; ++channel)
            HEAPU8[pixels + row * stride + column * 3 + channel] = rgba[(row * width + column) * 4 + channel];
      return;
    }
    GLctx.readPixels(x, y, width, height, format, type,
                     emscriptenWebGLGetTexPixelData(type, format, width, height, pixels, format));
  },

  // Desktop GL 1.1 takes a count of colour components (1 to 4) as a texture's internal format;
  // WebGL takes only base formats, and the format it reads the pixels in. The count becomes the
  // base format it stands for; everything else is as in Emscripten's own glTexImage2D.
  glTexImage2D__sig: 'viiiiiiiii',
  glTexImage2D__deps: ['$emscriptenWebGLGetTexPixelData', '$StarfieldWhenCurrent'],
  glTexImage2D: function(target, level, internalFormat, width, height, border, format, type, pixels) {
    var baseFormats = [0, 0x1909 /* GL_LUMINANCE */, 0x190A /* GL_LUMINANCE_ALPHA */, 0x1907 /* GL_RGB */,
                       0x1908 /* GL_RGBA */];
    if (internalFormat >= 1 && internalFormat <= 4) internalFormat = baseFormats[internalFormat];
    GLctx.texImage2D(target, level, internalFormat, width, height, border, format, type,
                     pixels ? emscriptenWebGLGetTexPixelData(type, format, width, height, pixels, internalFormat) : null);
  },
});
