// JavaScript for the browser build, linked with --js-library.

mergeInto(LibraryManager.library, {
  // Desktop GL 1.1 takes a count of colour components (1 to 4) as a texture's internal format;
  // WebGL takes only base formats, and the format it reads the pixels in. The count becomes the
  // base format it stands for; everything else is as in Emscripten's own glTexImage2D.
  glTexImage2D__sig: 'viiiiiiiii',
  glTexImage2D__deps: ['$emscriptenWebGLGetTexPixelData'],
  glTexImage2D: function(target, level, internalFormat, width, height, border, format, type, pixels) {
    var baseFormats = [0, 0x1909 /* GL_LUMINANCE */, 0x190A /* GL_LUMINANCE_ALPHA */, 0x1907 /* GL_RGB */,
                       0x1908 /* GL_RGBA */];
    if (internalFormat >= 1 && internalFormat <= 4) internalFormat = baseFormats[internalFormat];
    GLctx.texImage2D(target, level, internalFormat, width, height, border, format, type,
                     pixels ? emscriptenWebGLGetTexPixelData(type, format, width, height, pixels, internalFormat) : null);
  },
});
