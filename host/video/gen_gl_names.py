#!/usr/bin/env python3
"""Generates the OpenGL entry-point tables of the loader (gl_names.h and
gl_names.cpp beside this script) from the installed Khronos headers.

Run it by hand after changing the lists below and commit its output; the
build does not run it.

    python3 host/video/gen_gl_names.py [--include /usr/include]

Sources:
  GL/gl.h     prototypes of OpenGL 1.0 and 1.1, in one lump (everything before
              its "OpenGL 1.2" section). The 1.1 additions are listed below:
              texture objects, vertex arrays, polygon offset, copy and
              sub-image texture updates, the client attribute stack and the
              unsigned-byte colour index.
  GL/glext.h  one #ifndef GL_VERSION_x_y block per version from 1.2 on; the
              ARB and KHR extensions promoted without a suffix keep their
              commands in the block of the version that took them in.
Types and constants come from GL/glcorearb.h at compile time.
"""
import argparse
import os
import re
import sys

# OpenGL 1.1 additions to 1.0.
GL11 = """
glAreTexturesResident glArrayElement glBindTexture glColorPointer glCopyTexImage1D
glCopyTexImage2D glCopyTexSubImage1D glCopyTexSubImage2D glDeleteTextures
glDisableClientState glDrawArrays glDrawElements glEdgeFlagPointer
glEnableClientState glGenTextures glGetPointerv glIndexPointer glIndexub glIndexubv
glInterleavedArrays glIsTexture glNormalPointer glPolygonOffset glPopClientAttrib
glPrioritizeTextures glPushClientAttrib glTexCoordPointer glTexSubImage1D
glTexSubImage2D glVertexPointer
""".split()

# Core versions loaded, with the number of commands each adds.
CORE = [("1.0", 306), ("1.1", 30), ("1.2", 4), ("1.3", 46), ("1.4", 47), ("1.5", 19),
        ("2.0", 93), ("2.1", 6), ("3.0", 84), ("3.1", 12)]

# Extension groups: loader suffix, extension, expected count, and where its
# commands sit in glext.h: (version block, first, last) runs and single names.
GROUPS = [
    ("es2_compatibility", "GL_ARB_ES2_compatibility", 5, [("4_1", "glReleaseShaderCompiler", "glClearDepthf")]),
    ("get_program_binary", "GL_ARB_get_program_binary", 3, [("4_1", "glGetProgramBinary", "glProgramParameteri")]),
    ("internalformat_query", "GL_ARB_internalformat_query", 1, ["glGetInternalformativ"]),
    ("internalformat_query2", "GL_ARB_internalformat_query2", 1, ["glGetInternalformati64v"]),
    ("program_interface_query", "GL_ARB_program_interface_query", 6,
     [("4_3", "glGetProgramInterfaceiv", "glGetProgramResourceLocationIndex")]),
    ("separate_shader_objects", "GL_ARB_separate_shader_objects", 60,
     [("4_1", "glUseProgramStages", "glGetProgramPipelineInfoLog")]),
    ("texture_buffer_range", "GL_ARB_texture_buffer_range", 1, ["glTexBufferRange"]),
    ("texture_storage", "GL_ARB_texture_storage", 3, [("4_2", "glTexStorage1D", "glTexStorage3D")]),
    ("texture_view", "GL_ARB_texture_view", 1, ["glTextureView"]),
    ("vertex_attrib_binding", "GL_ARB_vertex_attrib_binding", 6,
     [("4_3", "glBindVertexBuffer", "glVertexBindingDivisor")]),
    ("viewport_array", "GL_ARB_viewport_array", 10, [("4_1", "glViewportArrayv", "glGetDoublei_v")]),
    ("clear_buffer_object", "GL_ARB_clear_buffer_object", 2, [("4_3", "glClearBufferData", "glClearBufferSubData")]),
    ("copy_image", "GL_ARB_copy_image", 1, ["glCopyImageSubData"]),
    ("framebuffer_no_attachments", "GL_ARB_framebuffer_no_attachments", 2,
     [("4_3", "glFramebufferParameteri", "glGetFramebufferParameteriv")]),
    ("invalidate_subdata", "GL_ARB_invalidate_subdata", 6,
     [("4_3", "glInvalidateTexSubImage", "glInvalidateSubFramebuffer")]),
    ("texture_storage_multisample", "GL_ARB_texture_storage_multisample", 2,
     [("4_3", "glTexStorage2DMultisample", "glTexStorage3DMultisample")]),
    ("debug", "GL_KHR_debug", 11, [("4_3", "glDebugMessageControl", "glGetObjectPtrLabel"), "glGetPointerv"]),
    ("buffer_storage", "GL_ARB_buffer_storage", 1, ["glBufferStorage"]),
    ("clear_texture", "GL_ARB_clear_texture", 2, [("4_4", "glClearTexImage", "glClearTexSubImage")]),
    ("multi_bind", "GL_ARB_multi_bind", 6, [("4_4", "glBindBuffersBase", "glBindVertexBuffers")]),
    ("clip_control", "GL_ARB_clip_control", 1, ["glClipControl"]),
    ("direct_state_access", "GL_ARB_direct_state_access", 97,
     [("4_5", "glCreateTransformFeedbacks", "glGetQueryBufferObjectuiv")]),
    ("get_texture_sub_image", "GL_ARB_get_texture_sub_image", 2,
     [("4_5", "glGetTextureSubImage", "glGetCompressedTextureSubImage")]),
    ("texture_barrier", "GL_ARB_texture_barrier", 1, ["glTextureBarrier"]),
    ("robustness", "GL_KHR_robustness", 5,
     ["glGetGraphicsResetStatus", "glGetnUniformfv", "glGetnUniformiv", "glGetnUniformuiv", "glReadnPixels"]),
]


def squash(text):
    return " ".join(text.split())


def parse_gl_h(path):
    text = open(path).read()
    cut = text.find("OpenGL 1.2")
    if cut < 0:
        sys.exit(f"{path}: no 'OpenGL 1.2' section")
    protos = {}
    for ret, name, params in re.findall(r"GLAPI\s+([^;]*?)\s*GLAPIENTRY\s+(gl\w+)\s*\(([^;]*?)\)\s*;", text[:cut]):
        protos[name] = (squash(ret), squash(params))
    return protos


def parse_glext_h(path):
    text = open(path).read()
    blocks, protos = {}, {}
    for version, body in re.findall(r"#ifndef GL_VERSION_(\d_\d)\n(.*?)#endif /\* GL_VERSION_\1 \*/", text, re.S):
        names = []
        for ret, name, params in re.findall(r"GLAPI\s+([^;]*?)\s*APIENTRY\s+(gl\w+)\s*\(([^;]*?)\)\s*;", body):
            protos[name] = (squash(ret), squash(params))
            names.append(name)
        blocks[version] = names
    return blocks, protos


def expand(members, blocks):
    """Names from a group's members: single names, or (block, first, last) runs."""
    names = []
    for item in members:
        if isinstance(item, str):
            names.append(item)
            continue
        version, first, last = item
        block = blocks[version]
        names.extend(block[block.index(first):block.index(last) + 1])
    return names


def declarator(name, proto):
    ret, params = proto
    return f"{ret} (APIENTRYP {name})({params or 'void'})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--include", default="/usr/include")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))

    gl_h = parse_gl_h(os.path.join(args.include, "GL/gl.h"))
    blocks, ext_protos = parse_glext_h(os.path.join(args.include, "GL/glext.h"))
    protos = dict(ext_protos)
    protos.update(gl_h)

    missing = [n for n in GL11 if n not in gl_h]
    if missing:
        sys.exit(f"1.1 commands not in gl.h: {missing}")
    core = {"1.0": sorted(set(gl_h) - set(GL11)), "1.1": sorted(GL11)}
    for version, _ in CORE[2:]:
        core[version] = sorted(blocks[version.replace(".", "_")])
    for version, count in CORE:
        if len(core[version]) != count:
            sys.exit(f"OpenGL {version}: {len(core[version])} commands, expected {count}")

    core_names = [n for version, _ in CORE for n in core[version]]
    groups = []
    for suffix, ext, count, members in GROUPS:
        names = sorted(expand(members, blocks))
        if len(names) != count or len(set(names)) != count:
            sys.exit(f"{ext}: {len(names)} commands, expected {count}")
        groups.append((suffix, ext, names))
    extra = sorted({n for _, _, names in groups for n in names} - set(core_names))
    all_names = core_names + extra
    if len(set(all_names)) != len(all_names):
        sys.exit("a command is listed twice")
    for n in all_names:
        if n not in protos:
            sys.exit(f"no prototype for {n}")

    sections = [(f"OpenGL {version}", core[version]) for version, _ in CORE]
    sections.append(("Extension commands outside OpenGL 1.0-3.1", extra))

    head = ("// Generated by host/video/gen_gl_names.py from <GL/gl.h> and <GL/glext.h>.\n"
            "// Do not edit: change the script and run it again.\n")

    h = [head,
         "//\n// One pointer per OpenGL command the loader fetches, named as the command.\n"
         "// The pointers have hidden visibility: the executable is linked with\n"
         "// -rdynamic, and exported objects named like the GL's own functions would\n"
         "// interpose on them inside the driver.\n",
         "#pragma once\n#include <GL/glcorearb.h>\n\n",
         "#pragma GCC visibility push(hidden)\n"]
    for title, names in sections:
        h.append(f"\n// {title}\n")
        h.extend(f"extern {declarator(n, protos[n])};\n" for n in names)
    h.append("#pragma GCC visibility pop\n\n")
    h.append("// A command's name and the address of its pointer.\n"
             "struct GlProcEntry {\n  const char* name;\n  void* slot;\n};\n\n"
             "struct GlCoreVersion {\n  const char* version;  // \"1.0\" ... \"3.1\"\n"
             "  int count;            // commands it adds\n};\n\n")
    h.append(f"constexpr int kGlCoreVersionCount = {len(CORE)};\n")
    h.append(f"constexpr int kGlCoreProcCount = {len(core_names)};  // OpenGL 1.0-3.1, compatibility commands included\n")
    h.append(f"constexpr int kGlAllProcCount = {len(all_names)};\n")
    h.append("extern const GlCoreVersion kGlCoreVersions[kGlCoreVersionCount];\n"
             "// Every pointer once: the core set version by version, ASCII order within a\n"
             "// version, then the extension-only commands.\n"
             "extern const GlProcEntry kGlAllProcs[kGlAllProcCount];\n\n")
    h.append("// Fetches each entry's command into its pointer; returns how many were not found.\n"
             "int gl_fetch_procs(const GlProcEntry* entries, int count);\n\n"
             "// Extension group loaders: fetch the group's commands, return how many were not found.\n")
    for suffix, ext, names in groups:
        h.append(f"int gl_load_ext_{suffix}(void);  // {ext}, {len(names)}\n")

    c = [head, '#include "host/video/gl_names.h"\n\n#pragma GCC visibility push(hidden)\n']
    for n in all_names:
        c.append(f"{declarator(n, protos[n])};\n")
    c.append("#pragma GCC visibility pop\n\n")
    c.append("const GlCoreVersion kGlCoreVersions[kGlCoreVersionCount] = {\n")
    for version, count in CORE:
        c.append(f'    {{"{version}", {count}}},\n')
    c.append("};\n\nconst GlProcEntry kGlAllProcs[kGlAllProcCount] = {\n")
    for title, names in sections:
        c.append(f"    // {title}\n")
        c.extend(f'    {{"{n}", &{n}}},\n' for n in names)
    c.append("};\n\nnamespace {\n")
    for suffix, ext, names in groups:
        c.append(f"\nconst GlProcEntry kGroup_{suffix}[] = {{\n")
        for n in names:
            c.append(f'    {{"{n}", &{n}}},\n')
        c.append("};\n")
    c.append("\n}  // namespace\n\n")
    for suffix, ext, names in groups:
        c.append(f"int gl_load_ext_{suffix}(void) {{ return gl_fetch_procs(kGroup_{suffix}, {len(names)}); }}\n")

    with open(os.path.join(here, "gl_names.h"), "w") as f:
        f.write("".join(h))
    with open(os.path.join(here, "gl_names.cpp"), "w") as f:
        f.write("".join(c))
    print(f"gl_names: {len(core_names)} core commands, {len(extra)} extension-only, {len(groups)} groups")


if __name__ == "__main__":
    main()
