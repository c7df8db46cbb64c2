/*
 * Declares one list of GL functions and a table of function pointers built from it, with an
 * accessor for the table in use. Each RIRA_GL_CALLS entry gives a result type, the GL name without
 * its gl prefix, a parameter list and the matching argument list, so the same list can expand into
 * table members, forwarding lambdas or any other form. Graphics code calls GL as
 * RIRAGL().Name(...), which goes through whichever table Use last installed. The struct has no
 * constructor, so a table is written as an aggregate in member order, and every pointer,
 * LoadEntryPoints and UseFramebufferExtension included, needs a value because calls through it are
 * made without checks.
 */
#ifndef RIRAGLCALLS_H
#define RIRAGLCALLS_H

#include <GL/glew.h>

// Every GL call of the graphics code, as (result, name, parameters, arguments).
#define RIRA_GL_CALLS(X)                                                                                   \
  X(void, ActiveTexture, (GLenum texture), (texture))                                                      \
  X(void, AttachShader, (GLuint program, GLuint shader), (program, shader))                                \
  X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name), (program, index, name))    \
  X(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer))                                    \
  X(void, BindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))                     \
  X(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer))                  \
  X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                                 \
  X(void, BindVertexArray, (GLuint array), (array))                                                        \
  X(void, BlendEquation, (GLenum mode), (mode))                                                            \
  X(void, BlendFunc, (GLenum src, GLenum dst), (src, dst))                                                 \
  X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),                    \
    (target, size, data, usage))                                                                           \
  X(GLenum, CheckFramebufferStatus, (GLenum target), (target))                                          \
  X(void, Clear, (GLbitfield mask), (mask))                                                                \
  X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                          \
  X(void, CompileShader, (GLuint shader), (shader))                                                        \
  X(void, CompressedTexImage2D,                                                                            \
    (GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border, GLsizei size,        \
     const void* data),                                                                                    \
    (target, level, internal, w, h, border, size, data))                                                   \
  X(GLuint, CreateProgram, (), ())                                                                         \
  X(GLuint, CreateShader, (GLenum type), (type))                                                           \
  X(void, CullFace, (GLenum mode), (mode))                                                                 \
  X(void, DeleteBuffers, (GLsizei n, const GLuint* names), (n, names))                                     \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint* names), (n, names))                                \
  X(void, DeleteProgram, (GLuint program), (program))                                                      \
  X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* names), (n, names))                               \
  X(void, DeleteShader, (GLuint shader), (shader))                                                         \
  X(void, DeleteTextures, (GLsizei n, const GLuint* names), (n, names))                                    \
  X(void, DeleteVertexArrays, (GLsizei n, const GLuint* names), (n, names))                                \
  X(void, DepthFunc, (GLenum func), (func))                                                                \
  X(void, DepthMask, (GLboolean flag), (flag))                                                             \
  X(void, Disable, (GLenum cap), (cap))                                                                    \
  X(void, DisableVertexAttribArray, (GLuint index), (index))                                               \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                     \
  X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),                     \
    (mode, count, type, indices))                                                                          \
  X(void, Enable, (GLenum cap), (cap))                                                                     \
  X(void, EnableVertexAttribArray, (GLuint index), (index))                                                \
  X(void, Flush, (), ())                                                                                   \
  X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer), \
    (target, attachment, rbTarget, renderbuffer))                                                          \
  X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum texTarget, GLuint texture, GLint level), \
    (target, attachment, texTarget, texture, level))                                                       \
  X(void, GenBuffers, (GLsizei n, GLuint* names), (n, names))                                              \
  X(void, GenFramebuffers, (GLsizei n, GLuint* names), (n, names))                                         \
  X(void, GenRenderbuffers, (GLsizei n, GLuint* names), (n, names))                                        \
  X(void, GenTextures, (GLsizei n, GLuint* names), (n, names))                                             \
  X(void, GenVertexArrays, (GLsizei n, GLuint* names), (n, names))                                         \
  X(GLenum, GetError, (), ())                                                                              \
  X(void, GetIntegerv, (GLenum name, GLint* data), (name, data))                                           \
  X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei* length, GLchar* log),                 \
    (program, size, length, log))                                                                          \
  X(void, GetProgramiv, (GLuint program, GLenum name, GLint* value), (program, name, value))               \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei* length, GLchar* log),                   \
    (shader, size, length, log))                                                                           \
  X(void, GetShaderiv, (GLuint shader, GLenum name, GLint* value), (shader, name, value))                  \
  X(const GLubyte*, GetString, (GLenum name), (name))                                                      \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar* name), (program, name))                      \
  X(void, LineWidth, (GLfloat width), (width))                                                             \
  X(void, LinkProgram, (GLuint program), (program))                                                        \
  X(void, PixelStorei, (GLenum name, GLint value), (name, value))                                          \
  X(void, PointSize, (GLfloat size), (size))                                                               \
  X(void, PolygonMode, (GLenum face, GLenum mode), (face, mode))                                           \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels),  \
    (x, y, w, h, format, type, pixels))                                                                    \
  X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei w, GLsizei h), (target, format, w, h)) \
  X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                                 \
  X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* texts, const GLint* lengths),  \
    (shader, count, texts, lengths))                                                                       \
  X(void, TexImage2D,                                                                                      \
    (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,        \
     GLenum type, const void* pixels),                                                                     \
    (target, level, internal, w, h, border, format, type, pixels))                                         \
  X(void, TexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value))                 \
  X(void, TexSubImage2D,                                                                                   \
    (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,        \
     const void* pixels),                                                                                  \
    (target, level, x, y, w, h, format, type, pixels))                                                     \
  X(void, Uniform1f, (GLint location, GLfloat value), (location, value))                                   \
  X(void, Uniform1i, (GLint location, GLint value), (location, value))                                     \
  X(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat* values), (location, count, values))   \
  X(void, Uniform3fv, (GLint location, GLsizei count, const GLfloat* values), (location, count, values))   \
  X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* values), (location, count, values))   \
  X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* values),    \
    (location, count, transpose, values))                                                                  \
  X(void, UseProgram, (GLuint program), (program))                                                         \
  X(void, ValidateProgram, (GLuint program), (program))                                                    \
  X(void, VertexAttribPointer,                                                                             \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),    \
    (index, size, type, normalized, stride, pointer))                                                      \
  X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))

// The table through which the graphics code reaches GL. Tests and benchmarks
// swap it to record or count the calls without a driver.
struct RIRAGLCalls {
// Each entry becomes a pointer member named by the GL name, so X(void, Clear, (GLbitfield mask),
// (mask)) gives void (*Clear)(GLbitfield mask); the argument column is not used here. Members
// follow list order, so adding, removing or moving an entry shifts every later member, and every
// aggregate table initializer must supply it at the same position. In an entry the argument list
// must name the parameters exactly as declared, because forwarding expansions pass those names on
// unchanged.
#define RIRA_GL_CALL_MEMBER(result, name, params, args) result(*name) params;
  // The list's last entry has no trailing backslash, which ends the macro. Commas inside an
  // entry's parenthesised lists do not split the X arguments, so multi-parameter signatures need
  // no extra wrapping.
  RIRA_GL_CALLS(RIRA_GL_CALL_MEMBER)
#undef RIRA_GL_CALL_MEMBER

  // Loads the entry points once a context is current (the first call does
  // the work); false when that fails.
  bool (*LoadEntryPoints)();
  // On a driver without the core frame-buffer entry points, takes those of
  // the frame-buffer extension in their place.
  void (*UseFramebufferExtension)();

  // The table of the GL driver.
  static const RIRAGLCalls& Driver();
  // Dereferences sCurrent with no check; the pointer starts at the driver's table and Use never
  // stores null, so it always points at some table. Use keeps the pointer rather than a copy, so a
  // caller's table must outlive the time it is installed.
  static const RIRAGLCalls& Current() { return *sCurrent; }
  // Null puts the driver's table back.
  static void Use(const RIRAGLCalls* calls);

 private:
  // One process-wide pointer shared by all callers: switching it redirects every later RIRAGL()
  // call, including those from objects created before the switch.
  static const RIRAGLCalls* sCurrent;
};

// The table is looked up at each call, but a caller that keeps the returned reference, as
// RIRAFrameBuffer::OnCreate does with its local gl, goes on using the table that was current when
// it took it, even if Use runs meanwhile.
inline const RIRAGLCalls& RIRAGL() {
  return RIRAGLCalls::Current();
}

#endif
