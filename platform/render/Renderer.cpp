/*
 * Draws a frame with OpenGL from the state held by scene components and reads it back as a
 * picture. create() links the shaders and fills the fixed geometry once; each render() then
 * clears, letterboxes, draws the world (sky, meshes, round shadows, particles) and blends the UI
 * over it. The passes share one Impl, whose scratch vectors are refilled each frame and whose
 * caches keep sprites, fonts and rendered text. Colours leaving the blended shaders and uploaded
 * textures are premultiplied by alpha, which the one blend function used here relies on. GL calls
 * are made throughout, so a current context is needed from create() to destruction.
 */
#include "platform/render/Renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <epoxy/gl.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/render/CameraView.h"
#include "platform/render/Effects.h"
#include "platform/render/Graphics.h"
#include "platform/render/MipChain.h"
#include "platform/render/SpriteArt.h"
#include "platform/render/SpriteCache.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"

namespace tq {

// The first candidate that is a regular file wins: the game's own assets, then the path built in
// through TQ_FONT_FILE, then the system's font folder. An empty result is a valid answer; create()
// logs it and the renderer runs without text.
std::string findFontFile(const std::string& assetsRoot) {
    namespace fs = std::filesystem;
    // Passing an error code makes is_regular_file report an unreadable or missing path as false
    // instead of throwing.
    std::error_code ec;
    std::vector<std::string> places{assetsRoot + "/Fonts/DejaVuSans-Bold.ttf"};
#ifdef TQ_FONT_FILE
    places.emplace_back(TQ_FONT_FILE);
#endif
    places.emplace_back("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    for (const std::string& p : places)
        if (fs::is_regular_file(p, ec)) return p;
    return "";
}

Status writePng(const std::string& path, const FrameImage& image) {
    // The encoder reads height rows of width * 4 bytes, so a buffer of another size must be
    // refused before the call. The empty image readPixels returns for a zero-sized window ends
    // here too.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return Error{path, "", "no picture to write"};
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4))
        return Error{path, "", "the PNG file cannot be written"};
    return Ok{};
}

namespace {

// ---------------------------------------------------------------- matrices (column-major)
struct Mat4 {
    // Starts as the identity; code that fills single cells, such as perspective(), has to zero it
    // first.
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Column-major as GL expects, so the matrices are uploaded without transposing: at(0, 3), the
    // x translation, is element 12.
    float& at(int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }
    float at(int row, int col) const { return m[static_cast<size_t>(col * 4 + row)]; }
    // In a * b the right-hand matrix acts first on a point, hence perspective * view in drawWorld.
    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += at(i, k) * o.at(k, j);
                r.at(i, j) = s;
            }
        return r;
    }
};

// T * R * S of a world transform.
Mat4 trs(Vec3 p, Quat q, Vec3 s) {
    // The rotated unit axes are the columns of the rotation; multiplying each by its own scale
    // gives R * S without a matrix product.
    const Vec3 x = q * Vec3{1, 0, 0}, y = q * Vec3{0, 1, 0}, z = q * Vec3{0, 0, 1};
    Mat4 r;
    r.m = {x.x * s.x, x.y * s.x, x.z * s.x, 0, y.x * s.y, y.y * s.y, y.z * s.y, 0,
           z.x * s.z, z.y * s.z, z.z * s.z, 0, p.x,       p.y,       p.z,       1};
    return r;
}

// Our world looks along +z with y up; GL's view space looks along -z: flip z.
Mat4 viewMatrix(Vec3 eye, Quat q) {
    const Vec3 x = q * Vec3{1, 0, 0}, y = q * Vec3{0, 1, 0}, z = q * Vec3{0, 0, 1};
    Mat4 v;
    // A rotation's inverse is its transpose, so the camera axes lie along the rows here, and the
    // translation is the eye measured along each axis, negated. The third row has every sign
    // turned once more for the z flip.
    v.m = {x.x, y.x, -z.x, 0, x.y, y.y, -z.y, 0, x.z, y.z, -z.z, 0, -x.dot(eye), -y.dot(eye), z.dot(eye), 1};
    return v;
}

// Maps the near plane to -1 and the far plane to 1 in depth after the divide. The -1 in the last
// row makes w the distance in front of the eye, because view space looks along -z. nearZ and farZ
// must differ, which CameraView::of ensures.
Mat4 perspective(float fovDeg, float aspect, float nearZ, float farZ) {
    const float f = 1.0f / std::tan(std::clamp(fovDeg, 1.0f, 179.0f) * kDegToRad * 0.5f);
    Mat4 p;
    p.m.fill(0);
    p.at(0, 0) = f / aspect;
    p.at(1, 1) = f;
    p.at(2, 2) = (farZ + nearZ) / (nearZ - farZ);
    p.at(2, 3) = 2 * farZ * nearZ / (nearZ - farZ);
    p.at(3, 2) = -1;
    return p;
}

// ---------------------------------------------------------------- GL helpers
const char* kMeshVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
layout(location = 7) in vec4 iColor2;
layout(location = 8) in vec4 iParams;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec3 vLocal;
out vec4 vColor;
out vec4 vColor2;
out vec4 vParams;
void main() {
    mat4 m = mat4(iM0, iM1, iM2, iM3);
    vec4 w = m * vec4(aPos, 1.0);
    vWorld = w.xyz;
    // Rotation times scale: dividing by the squared scale per axis gives the normal's
    // direction without a matrix inverse per vertex.
    vec3 s2 = vec3(dot(iM0.xyz, iM0.xyz), dot(iM1.xyz, iM1.xyz), dot(iM2.xyz, iM2.xyz));
    vNormal = mat3(m) * (aNormal / max(s2, vec3(1e-8)));
    vLocal = aPos;
    vColor = iColor;
    vColor2 = iColor2;
    vParams = iParams;
    gl_Position = uViewProj * w;
}
)";

// The pattern kinds are compared at half steps because the SurfacePattern number arrives as a
// float. The key light wraps a little past the edge of the lit side: a surface at right angles to
// it still gets 0.25 / 1.25 = 0.2, and the light reaches zero only at a dot product of -0.25.
// Normals that point clearly away from the eye are turned round before lighting.
const char* kMeshFs = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec3 vLocal;
in vec4 vColor;
in vec4 vColor2;
in vec4 vParams;
uniform vec3 uKeyDir;
uniform vec3 uKeyColor;
uniform vec3 uFillDir;
uniform vec3 uFillColor;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;
out vec4 fragColor;
float pattern(vec3 p, float kind) {
    if (kind < 0.5) return 0.0;
    if (kind < 1.5) return step(0.5, fract(p.y * 4.0 + 0.25));
    if (kind < 2.5) { vec3 q = fract(p * 4.0) - 0.5; return 1.0 - step(0.24, length(q)); }
    if (kind < 3.5) { vec3 c = floor(p * 4.0 + 0.001); return mod(c.x + c.y + c.z, 2.0); }
    float a = atan(p.z, p.x) + p.y * 6.0;
    return step(0.0, sin(a * 3.0));
}
void main() {
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uCamPos - vWorld);
    if (dot(n, v) < -0.2) n = -n;
    vec3 base = mix(vColor.rgb, vColor2.rgb, pattern(vLocal, vParams.x));
    vec3 l = -uKeyDir;
    float key = clamp((dot(n, l) + 0.25) / 1.25, 0.0, 1.0);
    float fill = max(dot(n, -uFillDir), 0.0);
    vec3 amb = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
    float gloss = vParams.y;
    vec3 h = normalize(l + v);
    float specular = pow(max(dot(n, h), 0.0), mix(8.0, 80.0, gloss)) * gloss * 0.6;
    float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.18;
    vec3 col = base * (amb + key * uKeyColor + fill * uFillColor) + specular * uKeyColor + rim * uSkyAmbient;
    float f = smoothstep(uFog.x, uFog.y, length(vWorld - uCamPos));
    fragColor = vec4(mix(col, uFogColor, f), 1.0);
}
)";

// vY runs from 0 at the bottom of the viewport to 1 at the top; the triangle's corners reach
// beyond that but are clipped.
const char* kSkyVs = R"(
layout(location = 0) in vec2 aPos;
out float vY;
void main() { vY = aPos.y * 0.5 + 0.5; gl_Position = vec4(aPos, 0.999, 1.0); }
)";
const char* kSkyFs = R"(
in float vY;
uniform vec3 uTop;
uniform vec3 uHorizon;
out vec4 fragColor;
void main() { fragColor = vec4(mix(uHorizon, uTop, pow(clamp(vY, 0.0, 1.0), 0.8)), 1.0); }
)";

// The quad is laid flat in world x and z at the height iBlob.y. iBlob.w is the radius, since the
// corners run from -1 to 1.
const char* kBlobVs = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iBlob;
layout(location = 2) in float iAlpha;
uniform mat4 uViewProj;
out vec2 vCorner;
out float vAlpha;
void main() {
    vCorner = aCorner;
    vAlpha = iAlpha;
    gl_Position = uViewProj * vec4(iBlob.x + aCorner.x * iBlob.w, iBlob.y, iBlob.z + aCorner.y * iBlob.w, 1.0);
}
)";
// The darkness falls to zero at radius 1, so the quad's corners, at radius 1.41, never show.
// Colour is multiplied by alpha to suit the blend function.
const char* kBlobFs = R"(
in vec2 vCorner;
in float vAlpha;
out vec4 fragColor;
void main() {
    float r = length(vCorner);
    float a = vAlpha * (1.0 - smoothstep(0.1, 1.0, r));
    fragColor = vec4(0.12, 0.08, 0.18, 1.0) * a;
}
)";

// Spin is applied in the quad's own plane before the camera's right and up vectors carry it into
// the world, so a spinning particle keeps facing the eye. Style 1 is squeezed to 0.6 of its height
// to look like a paper strip. Corners arrive as -0.5..0.5 and are passed on as -1..1 for the
// shapes in the fragment shader.
const char* kParticleVs = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iPosSize;
layout(location = 2) in vec4 iColor;
layout(location = 3) in vec2 iSpinStyle;
uniform mat4 uViewProj;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vCorner;
out vec4 vColor;
out float vStyle;
void main() {
    float c = cos(iSpinStyle.x), s = sin(iSpinStyle.x);
    vec2 k = aCorner;
    if (iSpinStyle.y > 0.5 && iSpinStyle.y < 1.5) k.y *= 0.6;
    vec2 r = vec2(c * k.x - s * k.y, s * k.x + c * k.y);
    vec3 w = iPosSize.xyz + (uRight * r.x + uUp * r.y) * iPosSize.w;
    vCorner = aCorner * 2.0;
    vColor = iColor;
    vStyle = iSpinStyle.y;
    gl_Position = uViewProj * vec4(w, 1.0);
}
)";
// Picks the shape by the ParticleStyle number, again compared at half steps, so the order of these
// branches must follow that enum. Confetti fills its whole quad; the others are cut out by
// distance from the centre or by starShape, which moves the edge between an inner radius and 1 as
// the angle turns.
const char* kParticleFs = R"(
in vec2 vCorner;
in vec4 vColor;
in float vStyle;
out vec4 fragColor;
float starShape(vec2 p, float points, float inner) {
    float a = atan(p.y, p.x);
    float seg = 6.2831853 / points;
    float t = abs(mod(a + seg * 0.25, seg) - seg * 0.5) / (seg * 0.5);
    float edge = mix(inner, 1.0, 1.0 - t);
    return 1.0 - smoothstep(edge - 0.08, edge, length(p));
}
void main() {
    float r = length(vCorner);
    float a;
    if (vStyle < 0.5) a = 1.0 - smoothstep(0.4, 1.0, r);
    else if (vStyle < 1.5) a = 1.0;
    else if (vStyle < 2.5) a = starShape(vCorner, 5.0, 0.45);
    else if (vStyle < 3.5) a = (1.0 - smoothstep(0.2, 1.0, r)) * 0.85;
    else if (vStyle < 4.5) a = pow(max(0.0, 1.0 - r), 2.0);
    else a = max(starShape(vCorner, 4.0, 0.18), (1.0 - smoothstep(0.0, 0.5, r)) * 0.6);
    a *= vColor.a;
    fragColor = vec4(vColor.rgb * a, a);
}
)";

// Positions come in reference pixels with the origin at the bottom left: on a 1080 wide screen x =
// 540 lands at clip 0. The viewport then scales that to the real window.
const char* kUiVs = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aFill;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
out vec2 vFill;
void main() {
    vUv = aUv;
    vColor = aColor;
    vFill = aFill;
    gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Pixels right of the fill fraction are dropped; the small margin keeps rounding in the
// interpolated value from eating the right edge of a full image. The texture is premultiplied
// already, so only the tint's colour is multiplied by the tint's alpha here.
const char* kUiFs = R"(
in vec2 vUv;
in vec4 vColor;
in vec2 vFill;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    if (vFill.x > vFill.y + 0.0001) discard;
    vec4 t = texture(uTex, vUv);
    fragColor = t * vec4(vColor.rgb * vColor.a, vColor.a);
}
)";

// A plain handle that is copied out of link(); copying does not duplicate the GL program, and
// Impl's destructor is what deletes it.
struct Program {
    GLuint id = 0;
    // A uniform's location, asked of GL once per name (the program is never relinked).
    GLint uniform(const char* name) const {
        // Comparing C strings avoids building a std::string for each lookup. A name GL does not
        // know is remembered as -1 as well, and GL ignores uniform writes to that location.
        for (const auto& [n, location] : locations)
            if (std::strcmp(n.c_str(), name) == 0) return location;
        const GLint location = glGetUniformLocation(id, name);
        locations.emplace_back(name, location);
        return location;
    }
    // Mutable because uniform() is const but fills this list the first time a name is asked for.
    mutable std::vector<std::pair<std::string, GLint>> locations;
};

// Returns 0 with the compiler's message in log on failure, and leaves no shader object behind
// then.
GLuint compile(GLenum kind, const std::string& src, std::string& log) {
    GLuint s = glCreateShader(kind);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log = buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

Result<Program> link(const char* vs, const char* fs, bool gles, const char* what) {
    // GLSL wants the version line before anything else, and the sources above carry none, so one
    // text serves both desktop GL and GL ES.
    const std::string head = gles ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
    std::string why;
    GLuint v = compile(GL_VERTEX_SHADER, head + vs, why);
    if (!v) return Error{"", what, "vertex shader: " + why};
    GLuint f = compile(GL_FRAGMENT_SHADER, head + fs, why);
    if (!f) {
        glDeleteShader(v);
        return Error{"", what, "fragment shader: " + why};
    }
    Program p;
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glLinkProgram(p.id);
    // Once attached, a shader marked for deletion lives as long as its program, so nothing else
    // has to keep track of it.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetProgramInfoLog(p.id, sizeof buf, nullptr, buf);
        glDeleteProgram(p.id);
        return Error{"", what, std::string("link: ") + buf};
    }
    return p;
}

// ---------------------------------------------------------------- meshes
struct Vertex {
    // The order matters: create() points attribute 0 at the start of a Vertex and attribute 1 one
    // Vec3 further.
    Vec3 pos, normal;
};
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
};

// Every triangle faces the way its normals point (winding fixed up after building).
void orient(MeshData& m) {
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                     &c = m.vertices[m.indices[i + 2]];
        const Vec3 face = (b.pos - a.pos).cross(c.pos - a.pos);
        // The cross product gives the side the triangle faces by its winding; if that opposes the
        // summed corner normals, swapping two indices turns it round. This lets the builders
        // ignore winding, while back-face culling depends on it being right. A triangle with no
        // area gives zero and is left as it is.
        if (face.dot(a.normal + b.normal + c.normal) < 0) std::swap(m.indices[i + 1], m.indices[i + 2]);
    }
}

// The corners must go round the outline, since the quad is split along the diagonal from a to c.
// Each call adds its own four vertices, so neighbouring faces keep separate flat normals.
void quad(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
    const auto base = static_cast<uint32_t>(m.vertices.size());
    for (Vec3 p : {a, b, c, d}) m.vertices.push_back({p, n});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

MeshData makeBox() {
    MeshData m;
    const float h = 0.5f;
    for (int axis = 0; axis < 3; ++axis)
        for (float sgn : {-1.0f, 1.0f}) {
            // The three axes are taken in rotation: for axis 0 the normal is x with u = y and v =
            // z, for axis 1 it is y with u = z and v = x. On the negative sides the winding comes
            // out reversed, which orient() mends.
            Vec3 n{}, u{}, v{};
            (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sgn;
            (axis == 0 ? u.y : axis == 1 ? u.z : u.x) = 1;
            (axis == 0 ? v.z : axis == 1 ? v.x : v.y) = 1;
            const Vec3 c = n * h;
            quad(m, c - u * h - v * h, c + u * h - v * h, c + u * h + v * h, c - u * h + v * h, n);
        }
    orient(m);
    return m;
}

// A lat-long sphere of radius 0.5; with stretch the two halves move apart (capsule).
MeshData makeSphere(int slices, int stacks, float stretch = 0.0f) {
    MeshData m;
    for (int i = 0; i <= stacks; ++i) {
        const float phi = kPi * static_cast<float>(i) / stacks;
        // One column more than there are slices: the last repeats the first one's angle, so the
        // index pattern below needs no wrap-around.
        for (int j = 0; j <= slices; ++j) {
            const float th = 2 * kPi * static_cast<float>(j) / slices;
            const Vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
            Vec3 p = n * 0.5f;
            // Rows down to the middle one move up by half the stretch and the rest move down. With
            // stretch 1 the top pole goes from 0.5 to 1.0, which makes the capsule 2 tall and
            // still 1 across.
            p.y += (i <= stacks / 2 ? 1.0f : -1.0f) * stretch * 0.5f;
            m.vertices.push_back({p, n});
        }
    }
    const auto row = static_cast<uint32_t>(slices + 1);
    for (uint32_t i = 0; i < static_cast<uint32_t>(stacks); ++i)
        for (uint32_t j = 0; j < static_cast<uint32_t>(slices); ++j) {
            // a is a vertex in this row and b the one below it. With 24 slices a row holds 25
            // vertices, so i = 1, j = 0 gives a = 25 and b = 50.
            const uint32_t a = i * row + j, b = a + row;
            for (uint32_t k : {a, b, a + 1, a + 1, b, b + 1}) m.indices.push_back(k);
        }
    if (stretch > 0) {
        // The band between the halves.
        const uint32_t mid = static_cast<uint32_t>(stacks / 2) * row;
        const auto base = static_cast<uint32_t>(m.vertices.size());
        for (uint32_t j = 0; j <= static_cast<uint32_t>(slices); ++j) {
            Vertex top = m.vertices[mid + j], bottom = top;
            bottom.pos.y -= stretch;
            m.vertices.push_back(top);
            m.vertices.push_back(bottom);
        }
        for (uint32_t j = 0; j < static_cast<uint32_t>(slices); ++j) {
            const uint32_t a = base + j * 2;
            for (uint32_t k : {a, a + 1, a + 2, a + 2, a + 1, a + 3}) m.indices.push_back(k);
        }
    }
    orient(m);
    return m;
}

MeshData makeCylinder(int slices) {
    MeshData m;
    for (int j = 0; j < slices; ++j) {
        // Every slice owns its vertices: four for the wall, with normals that turn with the angle
        // so it shades round, and three for each cap, with flat normals. That is 10 vertices and
        // 12 indices a slice.
        const float a0 = 2 * kPi * static_cast<float>(j) / slices,
                    a1 = 2 * kPi * static_cast<float>(j + 1) / slices;
        const Vec3 n0{std::cos(a0), 0, std::sin(a0)}, n1{std::cos(a1), 0, std::sin(a1)};
        const auto base = static_cast<uint32_t>(m.vertices.size());
        m.vertices.push_back({n0 * 0.5f + Vec3{0, -0.5f, 0}, n0});
        m.vertices.push_back({n1 * 0.5f + Vec3{0, -0.5f, 0}, n1});
        m.vertices.push_back({n1 * 0.5f + Vec3{0, 0.5f, 0}, n1});
        m.vertices.push_back({n0 * 0.5f + Vec3{0, 0.5f, 0}, n0});
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
        for (float y : {-0.5f, 0.5f}) {
            const auto c = static_cast<uint32_t>(m.vertices.size());
            // y is -0.5 or 0.5, so doubling it gives a unit normal pointing out of that cap.
            const Vec3 n{0, y * 2, 0};
            m.vertices.push_back({{0, y, 0}, n});
            m.vertices.push_back({n0 * 0.5f + Vec3{0, y, 0}, n});
            m.vertices.push_back({n1 * 0.5f + Vec3{0, y, 0}, n});
            for (uint32_t i : {0u, 1u, 2u}) m.indices.push_back(c + i);
        }
    }
    orient(m);
    return m;
}

MeshData makePlane() {
    MeshData m;
    quad(m, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0, 1, 0});
    orient(m);
    return m;
}

// Has to equal the number of MeshShape values, because the shape's number indexes both the mesh
// array and the per-shape instance lists.
constexpr int kShapeCount = 5;

// The instance buffer has no storage until the shape is first drawn; instanceCapacity counts
// instances, not bytes.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0, instances = 0;
    GLsizei indexCount = 0;
    size_t instanceCapacity = 0;
};

// 16 floats of matrix, 8 of the two colours and 4 of parameters. This must agree with the seven
// vec4 attributes set up in create() and with what drawWorld appends for a mesh.
constexpr int kInstanceFloats = 28;

// ---------------------------------------------------------------- textures
struct Texture {
    // An id of 0 means no texture has been made, which sprite() uses to tell that loading a file
    // gave nothing. A borderPx above 0 asks drawUi for nine slices.
    GLuint id = 0;
    int width = 0, height = 0, borderPx = 0;
};

GLuint upload(int w, int h, const uint8_t* rgbaTopDown) {
    // Premultiplied alpha, so that filtering never darkens the edges of pictures.
    std::vector<uint8_t> pre(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < pre.size(); i += 4) {
        const unsigned a = rgbaTopDown[i + 3];
        // Adding 127 before dividing rounds to nearest: 200 at alpha 128 is (25600 + 127) / 255 =
        // 100.
        pre[i] = static_cast<uint8_t>((rgbaTopDown[i] * a + 127) / 255);
        pre[i + 1] = static_cast<uint8_t>((rgbaTopDown[i + 1] * a + 127) / 255);
        pre[i + 2] = static_cast<uint8_t>((rgbaTopDown[i + 2] * a + 127) / 255);
        pre[i + 3] = static_cast<uint8_t>(a);
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pre.data());
    // The smaller levels are made from the premultiplied pixels, so they blend as level 0 does.
    // The chain must reach 1 x 1, because with a mipmapping filter GL treats a texture with
    // missing levels as incomplete.
    GLint level = 1;
    for (const MipLevel& m : mipChain(w, h, pre.data()))
        glTexImage2D(GL_TEXTURE_2D, level++, GL_RGBA8, m.width, m.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, m.rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Without clamping, filtering at the border would mix in pixels from the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

struct UiVertex {
    // Ten floats whose order is fixed by the attribute offsets in create(): position at 0, texture
    // coordinates at 2, colour at 4 and the fill pair at 8. fillX is how far across the image the
    // vertex lies, fill is where the image is cut.
    float x, y, u, v, r, g, b, a, fillX, fill;
};

struct TextEntry {
    Texture tex;
    // The frame that last drew this label; render() drops entries that fall too far behind.
    uint64_t lastFrame = 0;
};

}  // namespace

// ---------------------------------------------------------------- the renderer
// Boxes that take round shadows, and the objects that cast them.
struct Receiver {
    // The top face as a rectangle along world x and z, with its height.
    float minX, maxX, minZ, maxZ, topY;
};
struct Caster {
    Vec3 pos;
    float bottomY, radius;
};

struct Renderer::Impl {
    Resources& resources;
    Log& log;
    bool gles = false;
    std::string fontFile;
    Program mesh, sky, blob, particle, ui;
    std::array<GpuMesh, kShapeCount> meshes;
    GLuint skyVao = 0, skyVbo = 0;
    GLuint quadVao = 0, quadVbo = 0, blobInst = 0;  // blob quads
    GLuint partVao = 0, partVbo = 0, partInst = 0;
    GLuint uiVao = 0, uiVbo = 0;
    std::unordered_map<std::string, Texture> sprites;
    // Keys already logged as unknown, so that each is reported once.
    std::set<std::string> reportedSprites;
    // Open fonts by pixel size. A size that failed to open is held as a null pointer, so it is not
    // tried again.
    std::map<int, TTF_Font*> fonts;
    std::unordered_map<std::string, TextEntry> texts;
    bool fontReported = false;
    bool ttfStarted = false;
    uint64_t frame = 0;
    SpriteCache spriteCache;

    // Per-frame scratch, kept so that a steady frame allocates nothing.
    std::vector<MeshRenderer*> renderers;
    std::vector<ParticleEffect*> effects;
    std::vector<Receiver> receivers;
    std::vector<Caster> casters;
    std::vector<Canvas*> canvases;
    std::string textKey;
    std::array<std::vector<float>, kShapeCount> instanceData;
    std::vector<float> blobData, particleData;
    std::vector<UiVertex> uiVerts;
    // The texture of the quads waiting in uiVerts; pushQuad flushes when another one is asked for.
    GLuint uiTexture = 0;
    std::vector<UiNode> nodes;
    // Points at the owning Renderer's stats, set by its constructor. It is null until then, so
    // nothing may draw through an Impl that has no Renderer yet.
    RenderStats* stats = nullptr;

    Impl(Resources& r, Log& l, std::string spriteFolder)
        : resources(r), log(l), spriteCache(std::move(spriteFolder), &l) {}
    ~Impl();

    void drawWorld(Scene& scene);
    void drawUi(Scene& scene);
    const Texture& sprite(const std::string& name);
    TTF_Font* font(int px);
    const Texture* text(const Text& t, int px, int wrapPx);
    void flushUi();
    void pushQuad(const Texture& tex, const Affine2& toScreen, Vec2 min, Vec2 max, Vec2 uv0, Vec2 uv1,
                  Color c, Vec2 sizeForFill, float fill);
};

// GL ignores deletion of the name 0, so this also cleans up an Impl that create() abandoned
// halfway. Fonts are closed before the text library is shut down, since they belong to it.
Renderer::Impl::~Impl() {
    for (auto& [n, t] : sprites) glDeleteTextures(1, &t.id);
    for (auto& [k, t] : texts) glDeleteTextures(1, &t.tex.id);
    for (GpuMesh& m : meshes) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteBuffers(1, &m.instances);
        glDeleteVertexArrays(1, &m.vao);
    }
    for (GLuint b : {skyVbo, quadVbo, blobInst, partVbo, partInst, uiVbo}) glDeleteBuffers(1, &b);
    for (GLuint a : {skyVao, quadVao, partVao, uiVao}) glDeleteVertexArrays(1, &a);
    for (const Program* p : {&mesh, &sky, &blob, &particle, &ui}) glDeleteProgram(p->id);
    for (auto& [px, f] : fonts) TTF_CloseFont(f);
    if (ttfStarted) TTF_Quit();
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->stats = &stats_; }
// Defined here rather than in the header because destroying the unique_ptr needs the complete Impl
// type.
Renderer::~Renderer() = default;

Result<std::unique_ptr<Renderer>> Renderer::create(Resources& resources, Log& log, bool gles,
                                                   std::string fontFile, std::string spriteFolder) {
    auto impl = std::make_unique<Impl>(resources, log, std::move(spriteFolder));
    impl->gles = gles;
    impl->fontFile = std::move(fontFile);
    struct Source {
        Program* out;
        const char* vs;
        const char* fs;
        const char* what;
    };
    for (const Source& s :
         {Source{&impl->mesh, kMeshVs, kMeshFs, "mesh"}, Source{&impl->sky, kSkyVs, kSkyFs, "sky"},
          Source{&impl->blob, kBlobVs, kBlobFs, "shadow"},
          Source{&impl->particle, kParticleVs, kParticleFs, "particles"},
          Source{&impl->ui, kUiVs, kUiFs, "ui"}}) {
        auto p = link(s.vs, s.fs, gles, s.what);
        // Returning here destroys impl, which frees the programs linked before the failing one.
        if (!p) return p.error();
        *s.out = p.value();
    }
    // Meshes in the order of MeshShape.
    const std::array<MeshData, kShapeCount> data{makeBox(), makeSphere(24, 16), makeCylinder(24), makePlane(),
                                                 makeSphere(24, 16, 1.0f)};
    for (int i = 0; i < kShapeCount; ++i) {
        GpuMesh& g = impl->meshes[static_cast<size_t>(i)];
        const MeshData& d = data[static_cast<size_t>(i)];
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.vertices.size() * sizeof(Vertex)),
                     d.vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // The call records the buffer bound to GL_ARRAY_BUFFER at that moment, so each buffer must
        // be bound before its own attributes are described.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(sizeof(Vec3)));
        glGenBuffers(1, &g.ibo);
        // The index buffer's binding is part of the vertex array's state; binding it while g.vao
        // is bound means drawing later needs the vertex array alone.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint32_t)),
                     d.indices.data(), GL_STATIC_DRAW);
        g.indexCount = static_cast<GLsizei>(d.indices.size());
        glGenBuffers(1, &g.instances);
        glBindBuffer(GL_ARRAY_BUFFER, g.instances);
        for (GLuint a = 0; a < 7; ++a) {
            glEnableVertexAttribArray(2 + a);
            // Seven vec4s in a row, 112 bytes from one instance to the next. For a = 4 the offset
            // is 64 bytes, just past the matrix, which is iColor at location 6.
            glVertexAttribPointer(2 + a, 4, GL_FLOAT, GL_FALSE, kInstanceFloats * sizeof(float),
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(a * 4 * sizeof(float))));
            // Advances the attribute once per instance instead of once per vertex.
            glVertexAttribDivisor(2 + a, 1);
        }
    }
    // Sky: one big triangle.
    const float skyTri[] = {-1, -1, 3, -1, -1, 3};
    glGenVertexArrays(1, &impl->skyVao);
    glBindVertexArray(impl->skyVao);
    glGenBuffers(1, &impl->skyVbo);
    glBindBuffer(GL_ARRAY_BUFFER, impl->skyVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof skyTri, skyTri, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // Shadow blobs and particles: a unit quad with per-instance data.
    auto quadVao = [](GLuint& vao, GLuint& vbo, GLuint& inst, float half, std::initializer_list<int> sizes) {
        // half sets what the per-instance size means: 1.0 makes the blob's value a radius, 0.5
        // makes the particle's value a full width.
        const float q[] = {-half, -half, half, -half, half, half, -half, -half, half, half, -half, half};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glGenBuffers(1, &inst);
        glBindBuffer(GL_ARRAY_BUFFER, inst);
        int stride = 0;
        // The sizes add up to the floats in an instance: 4 + 1 = 5 for blobs and 4 + 4 + 2 = 10
        // for particles. drawWorld divides by the same 5 and 10 to count instances.
        for (int s : sizes) stride += s;
        GLuint loc = 1;
        int offset = 0;
        for (int s : sizes) {
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(loc, s, GL_FLOAT, GL_FALSE, stride * static_cast<int>(sizeof(float)),
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(offset * sizeof(float))));
            glVertexAttribDivisor(loc, 1);
            ++loc;
            offset += s;
        }
    };
    quadVao(impl->quadVao, impl->quadVbo, impl->blobInst, 1.0f, {4, 1});
    quadVao(impl->partVao, impl->partVbo, impl->partInst, 0.5f, {4, 4, 2});
    // UI: a stream of quads.
    glGenVertexArrays(1, &impl->uiVao);
    glBindVertexArray(impl->uiVao);
    glGenBuffers(1, &impl->uiVbo);
    glBindBuffer(GL_ARRAY_BUFFER, impl->uiVbo);
    const int uiStride = sizeof(UiVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, uiStride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, uiStride, reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, uiStride, reinterpret_cast<void*>(4 * sizeof(float)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, uiStride, reinterpret_cast<void*>(8 * sizeof(float)));
    glBindVertexArray(0);

    // A text library that will not start is logged but does not fail create(): ttfStarted stays
    // false, font() then returns null and labels are skipped.
    if (!impl->fontFile.empty()) {
        if (TTF_Init() == 0)
            impl->ttfStarted = true;
        else
            log.error(std::string("the text library cannot start: ") + TTF_GetError());
    }
    if (impl->fontFile.empty()) log.error("no font file found; text is not drawn");
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

void Renderer::render(Scene& scene, int w, int h) {
    stats_ = {};
    Impl& r = *impl_;
    // Raised before drawing, so labels used in this frame are stamped with the current number when
    // old ones are looked for below.
    ++r.frame;
    // A clear ignores the viewport but obeys the scissor, so the scissor must be off here for the
    // bars around the picture to be cleared as well.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glClearColor(0.08f, 0.07f, 0.10f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const ViewportPx vp = letterbox(w, h);
    glViewport(vp.x, vp.y, vp.width, vp.height);
    // From here on nothing can be drawn into the bars, even where a quad reaches past the
    // reference screen.
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp.x, vp.y, vp.width, vp.height);
    r.drawWorld(scene);
    r.drawUi(scene);
    glDisable(GL_SCISSOR_TEST);
    // Text textures not drawn for a while go (labels that change every frame would pile up).
    for (auto it = r.texts.begin(); it != r.texts.end();) {
        // A label last drawn in frame 100 is still kept in frame 220 and goes in frame 221. Its
        // texture has to be deleted before the entry that holds its name is erased.
        if (r.frame - it->second.lastFrame > 120) {
            glDeleteTextures(1, &it->second.tex.id);
            it = r.texts.erase(it);
        } else {
            ++it;
        }
    }
}

FrameImage Renderer::readPixels(int w, int h) const {
    FrameImage img;
    // An empty size gives an image with no pixels, which writePng turns into an error.
    if (w <= 0 || h <= 0) return img;
    img.width = w;
    img.height = h;
    std::vector<uint8_t> bottomUp(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Rows are packed without padding, as the copy below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    img.rgba.resize(bottomUp.size());
    const size_t row = static_cast<size_t>(w) * 4;
    // GL hands out the bottom row first while pictures are stored top row first, so row 0 is taken
    // from row h - 1.
    for (int y = 0; y < h; ++y)
        std::copy_n(bottomUp.data() + static_cast<size_t>(h - 1 - y) * row, row,
                    img.rgba.data() + static_cast<size_t>(y) * row);
    // Blending also changes the alpha in the framebuffer, which says nothing about the finished
    // picture; without this, parts of a saved PNG could look see-through.
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

// ---------------------------------------------------------------- world
namespace {

// Hands the colour through unchanged, so the shader works with the values as the material holds
// them.
Color toLinearish(Color c) { return c; }

}  // namespace

// The order of the passes matters. The sky goes first without depth, the opaque meshes then fill
// the depth buffer, and the shadows and particles come last, tested against that depth but not
// writing it. The instance lists are built between the sky and the meshes from the components
// gathered at the top.
void Renderer::Impl::drawWorld(Scene& scene) {
    // The lens: the first active Camera, else the object named "Main Camera".
    const Camera* camera = nullptr;
    renderers.clear();
    effects.clear();
    const Light* sun = nullptr;
    bool anyLight = false;
    // Only active objects can hold what is drawn; the stages and panels that are off are
    // passed over whole.
    scene.forEachActiveComponent([&](Component* c) {
        if (auto* mr = SceneObject::componentAs<MeshRenderer>(c)) {
            if (mr->enabled()) renderers.push_back(mr);
        } else if (auto* light = SceneObject::componentAs<Light>(c)) {
            anyLight = true;
            if (!sun && light->enabled()) sun = light;
        } else if (auto* fx = SceneObject::componentAs<ParticleEffect>(c)) {
            // Whether the effect is playing is not asked: one that was stopped still shows its
            // particles until they die.
            if (!fx->particles().empty()) effects.push_back(fx);
        } else if (auto* cam = SceneObject::componentAs<Camera>(c)) {
            if (!camera && cam->enabled()) camera = cam;
        }
    });
    // Lights that are all off still darken the world: look for one below the inactive
    // objects only when no active one was met.
    if (!anyLight)
        for (Component* c : scene.componentList())
            if (SceneObject::componentAs<Light>(c)) {
                anyLight = true;
                break;
            }
    // Supplies the background colour alone when there is no enabled Camera. Position, angle and
    // clip distances come from the CameraView, which picks its camera by the same first-enabled
    // rule.
    static const Camera kDefaultLens;
    const Camera& lens = camera ? *camera : kDefaultLens;
    // The same lens the pointer's rays and the dump's screen rectangles use.
    const CameraView view = CameraView::of(scene);
    const Vec3 eye = view.eye;
    const Quat eyeRot = view.rotation;

    // The look of the light chosen; a scene with no Light at all keeps the default sun.
    static const Light kDefaultSun;
    // When the scene has Lights but none is on, the default still provides the ambient, fill and
    // sky tint, while keyColor just below turns black.
    const Light& look = sun ? *sun : kDefaultSun;
    const Color keyColor = sun || !anyLight ? Color{look.color.r * look.intensity, look.color.g * look.intensity,
                                                     look.color.b * look.intensity, 1}
                                               : Color{0, 0, 0, 1};
    const Color top = Color{lens.background.r * look.skyTint.r, lens.background.g * look.skyTint.g,
                            lens.background.b * look.skyTint.b, 1};
    // Also used as the fog colour for the meshes, so distant ones fade into the sky's lower edge
    // instead of standing out against it.
    const Color horizon = Color::lerp(top, Color{1.0f * look.skyTint.r, 0.97f * look.skyTint.g, 0.92f * look.skyTint.b, 1}, 0.55f);
    // With the depth test off GL writes no depth either, so the sky can never hide a mesh drawn
    // after it.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(sky.id);
    glUniform3f(sky.uniform("uTop"), top.r, top.g, top.b);
    glUniform3f(sky.uniform("uHorizon"), horizon.r, horizon.g, horizon.b);
    glBindVertexArray(skyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats->drawCalls;

    const float nearZ = view.nearClip, farZ = view.farClip;
    const Mat4 viewProj =
        perspective(view.fovDeg, kReferenceScreenWidthPx / kReferenceScreenHeightPx, nearZ, farZ) *
        viewMatrix(eye, eyeRot);

    // Instances by shape; receivers and casters of the round shadows.
    for (auto& v : instanceData) v.clear();
    receivers.clear();
    casters.clear();
    for (MeshRenderer* mr : renderers) {
        const SceneObject& o = mr->object();
        const Vec3 p = o.position();
        const Quat q = o.rotation();
        const Vec3 s = o.lossyScale();
        const Mat4 m = trs(p, q, s);
        const Material& mat = mr->material();
        auto& out = instanceData[static_cast<size_t>(mr->shape)];
        out.insert(out.end(), m.m.begin(), m.m.end());
        const Color c = toLinearish(mat.color), c2 = toLinearish(mat.secondColor);
        // Continues the instance after the 16 matrix floats, in the order of iColor, iColor2 and
        // iParams. The two zeros fill up the last vec4 to keep the total at 28.
        for (float f : {c.r, c.g, c.b, c.a, c2.r, c2.g, c2.b, c2.a, static_cast<float>(mat.pattern),
                        std::clamp(mat.gloss, 0.0f, 1.0f), 0.0f, 0.0f})
            out.push_back(f);
        // A capsule reaches 1 unit either way from its centre before scaling, the others are taken
        // as half a unit. The absolute value keeps a mirrored object from having its bottom above
        // its top.
        const float halfY = (mr->shape == MeshShape::Capsule ? 1.0f : 0.5f) * std::fabs(s.y);
        // A receiving box is not entered as a caster even if castShadow is set, so a table does
        // not put a shadow on itself.
        if (mr->receiveShadow && mr->shape == MeshShape::Box) {
            receivers.push_back({p.x - std::fabs(s.x) * 0.5f, p.x + std::fabs(s.x) * 0.5f,
                                 p.z - std::fabs(s.z) * 0.5f, p.z + std::fabs(s.z) * 0.5f, p.y + halfY});
        } else if (mr->castShadow && mr->shape != MeshShape::Plane) {
            casters.push_back({p, p.y - halfY, 0.5f * std::max(std::fabs(s.x), std::fabs(s.z))});
        }
    }
    const Vec3 keyFwd = [&] {
        const SceneObject* light = sun ? &sun->object() : scene.find("Directional Light");
        Vec3 f = light ? light->rotation() * Vec3{0, 0, 1} : Vec3{0.3f, -0.75f, 0.5f};
        // The key light must shine downwards or the shadows could not be cast onto a surface
        // below. A level light along (0, 0, 1) becomes (0, -0.2, 1), which normalises to about (0,
        // -0.196, 0.981).
        if (f.y > -0.2f) f.y = -0.2f;
        return f.normalized();
    }();
    // Comes from the opposite horizontal side and slightly from above, so faces turned from the
    // key light keep some shape.
    const Vec3 fillFwd = Vec3{-keyFwd.x, -0.35f, -keyFwd.z}.normalized();

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The z flip of the view turns counter-clockwise faces clockwise on screen.
    glFrontFace(GL_CW);
    glUseProgram(mesh.id);
    glUniformMatrix4fv(mesh.uniform("uViewProj"), 1, GL_FALSE, viewProj.m.data());
    glUniform3f(mesh.uniform("uKeyDir"), keyFwd.x, keyFwd.y, keyFwd.z);
    glUniform3f(mesh.uniform("uKeyColor"), keyColor.r, keyColor.g, keyColor.b);
    glUniform3f(mesh.uniform("uFillDir"), fillFwd.x, fillFwd.y, fillFwd.z);
    glUniform3f(mesh.uniform("uFillColor"), look.fillColor.r, look.fillColor.g, look.fillColor.b);
    glUniform3f(mesh.uniform("uSkyAmbient"), look.skyAmbient.r, look.skyAmbient.g, look.skyAmbient.b);
    glUniform3f(mesh.uniform("uGroundAmbient"), look.groundAmbient.r, look.groundAmbient.g, look.groundAmbient.b);
    glUniform3f(mesh.uniform("uCamPos"), eye.x, eye.y, eye.z);
    glUniform3f(mesh.uniform("uFogColor"), horizon.r, horizon.g, horizon.b);
    // Start and end distance of the fog. With the default far plane of 1000 it begins at 120 units
    // from the eye and is complete at 320.
    glUniform2f(mesh.uniform("uFog"), farZ * 0.08f + 40.0f, farZ * 0.2f + 120.0f);
    for (int i = 0; i < kShapeCount; ++i) {
        const auto& data = instanceData[static_cast<size_t>(i)];
        if (data.empty()) continue;
        GpuMesh& g = meshes[static_cast<size_t>(i)];
        const size_t count = data.size() / kInstanceFloats;
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.instances);
        // Growing at least twofold keeps reallocations rare: a capacity of 10 that needs 11
        // becomes 20. The old contents may be lost because all instances are written right after.
        // The vertex array refers to the buffer by name, so its attributes stay valid.
        if (count > g.instanceCapacity) {
            g.instanceCapacity = std::max(count, g.instanceCapacity * 2);
            glBufferData(GL_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(g.instanceCapacity * kInstanceFloats * sizeof(float)),
                         nullptr, GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                        data.data());
        glDrawElementsInstanced(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(count));
        ++stats->drawCalls;
        stats->meshInstances += static_cast<int>(count);
    }
    // Particle quads come out counter-clockwise on screen, which counts as the back while
    // clockwise is the front, so with culling on they would vanish. The UI's quads and the next
    // frame's sky triangle also expect it off.
    glDisable(GL_CULL_FACE);

    // Round soft shadows on the highest receiver below each caster.
    blobData.clear();
    for (const Caster& c : casters) {
        // A height far below anything expected marks that no receiver was found; the test after
        // the loop looks for it and leaves the caster without a shadow.
        float best = -1e9f;
        // A receiver counts if the caster's centre is over it and its top is not above the
        // caster's bottom. The 0.05 of slack keeps the shadow for an object that has sunk slightly
        // into the surface it rests on.
        for (const Receiver& r : receivers)
            if (c.pos.x >= r.minX && c.pos.x <= r.maxX && c.pos.z >= r.minZ && c.pos.z <= r.maxZ &&
                r.topY <= c.bottomY + 0.05f)
                best = std::max(best, r.topY);
        if (best < -1e8f) continue;
        const float height = std::max(0.0f, c.bottomY - best);
        // Full strength is 0.6 on contact, 0.3 at a height of 3, and nothing from 6 upwards, where
        // the blob is skipped.
        const float alpha = 0.6f * std::clamp(1.0f - height / 6.0f, 0.0f, 1.0f);
        if (alpha <= 0.01f) continue;
        // The centre as the key light casts it onto the receiver, so the shadow shows beside
        // the object rather than hiding under it.
        const float t = (c.pos.y - best) / std::max(0.2f, -keyFwd.y);
        const Vec3 at = c.pos + keyFwd * t;
        // Five floats in the order of iBlob and iAlpha. The blob widens with height: a radius of
        // 0.5 at height 2 gives 0.5 * (1.6 + 0.3) = 0.95. It is raised by 0.02 so it does not lie
        // exactly in the receiver's face.
        for (float f : {at.x, best + 0.02f, at.z, c.radius * (1.6f + 0.15f * height), alpha})
            blobData.push_back(f);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Depth is still tested, so meshes hide what is behind them, but overlapping soft quads do not
    // cut holes into one another.
    glDepthMask(GL_FALSE);
    if (!blobData.empty()) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pulls the blobs towards the eye in depth, against flicker where the small lift is too
        // little to separate them from the surface.
        glPolygonOffset(-1.0f, -4.0f);
        glUseProgram(blob.id);
        glUniformMatrix4fv(blob.uniform("uViewProj"), 1, GL_FALSE, viewProj.m.data());
        glBindVertexArray(quadVao);
        glBindBuffer(GL_ARRAY_BUFFER, blobInst);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(blobData.size() * sizeof(float)),
                     blobData.data(), GL_STREAM_DRAW);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(blobData.size() / 5));
        ++stats->drawCalls;
        stats->shadowBlobs = static_cast<int>(blobData.size() / 5);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    // Particles as camera-facing quads.
    particleData.clear();
    for (const ParticleEffect* fx : effects)
        for (const Particle& p : fx->particles()) {
            // Runs from 0 at birth to 1 at the end. A lifetime of zero or less counts as finished,
            // which avoids the division and makes the particle invisible.
            const float life = p.lifeSec > 0 ? p.ageSec / p.lifeSec : 1.0f;
            // Confetti stays solid for the first 70 percent of its life and fades over the rest:
            // at 0.85 it is half gone. The other styles fade evenly from the start.
            const float fade = fx->style == ParticleStyle::Confetti
                                   ? std::clamp((1.0f - life) / 0.3f, 0.0f, 1.0f)
                                   : std::clamp(1.0f - life, 0.0f, 1.0f);
            float size = p.sizeWorld;
            // The glow swells from 0.6 to 1.6 times its size while it fades.
            if (fx->style == ParticleStyle::Aura) size *= 0.6f + life;
            // Ten floats in the order iPosSize, iColor, iSpinStyle; the angle is turned into
            // radians for the shader.
            for (float f : {p.position.x, p.position.y, p.position.z, size, p.color.r, p.color.g, p.color.b,
                            p.color.a * fade, p.spinDeg * kDegToRad, static_cast<float>(fx->style)})
                particleData.push_back(f);
        }
    if (!particleData.empty()) {
        const Vec3 right = eyeRot * Vec3{1, 0, 0}, up = eyeRot * Vec3{0, 1, 0};
        glUseProgram(particle.id);
        glUniformMatrix4fv(particle.uniform("uViewProj"), 1, GL_FALSE, viewProj.m.data());
        glUniform3f(particle.uniform("uRight"), right.x, right.y, right.z);
        glUniform3f(particle.uniform("uUp"), up.x, up.y, up.z);
        glBindVertexArray(partVao);
        glBindBuffer(GL_ARRAY_BUFFER, partInst);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleData.size() * sizeof(float)),
                     particleData.data(), GL_STREAM_DRAW);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(particleData.size() / 10));
        ++stats->drawCalls;
        stats->particles = static_cast<int>(particleData.size() / 10);
    }
    // Has to be switched back on before the next frame, because glClear leaves the depth buffer
    // untouched while depth writes are off.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------- UI
const Texture& Renderer::Impl::sprite(const std::string& name) {
    // The returned reference stays good while more sprites are added, since an unordered_map does
    // not move its elements when it grows.
    auto it = sprites.find(name);
    if (it != sprites.end()) return it->second;
    Texture t;
    const std::string key = name.empty() ? "white" : name;
    // A picture file from the resources is preferred; an empty name skips the lookup and gets the
    // drawn "white" tile.
    if (!name.empty() && resources.hasSprite(name)) {
        int w = 0, h = 0, n = 0;
        const std::string file = resources.filePath(name + ".png");
        // The 4 asks for RGBA whatever channels the file has, which is the layout upload() reads.
        if (uint8_t* px = stbi_load(file.c_str(), &w, &h, &n, 4)) {
            // The border of 0 means a picture from a file is stretched as a whole, not cut into
            // nine slices.
            t = {upload(w, h, px), w, h, 0};
            stbi_image_free(px);
        } else {
            log.error("sprite " + file + " cannot be read; the drawn picture stands in");
        }
    }
    if (!t.id) {
        SpriteBitmap b = spriteCache.get(key);
        if (!b.known && reportedSprites.insert(key).second)
            log.info("sprite \"" + key + "\" is not one the game draws; a plain tile stands in");
        t = {upload(b.width, b.height, b.rgba.data()), b.width, b.height, b.borderPx};
    }
    return sprites.emplace(name, t).first->second;
}

TTF_Font* Renderer::Impl::font(int px) {
    if (!ttfStarted) return nullptr;
    auto it = fonts.find(px);
    if (it != fonts.end()) return it->second;
    TTF_Font* f = TTF_OpenFont(fontFile.c_str(), px);
    // One message covers all sizes, because they share the same file.
    if (!f && !fontReported) {
        fontReported = true;
        log.error("font " + fontFile + " cannot be opened: " + TTF_GetError());
    }
    fonts[px] = f;
    return f;
}

// Gives the rendered label, or null when there is no font or the rendering fails, in which case
// the caller skips it. The pointer must not be kept beyond the frame, since render() may delete
// the entry later.
const Texture* Renderer::Impl::text(const Text& t, int px, int wrapPx) {
    // The key in a kept string: a label drawn again costs no allocation.
    std::string& key = textKey;
    key.assign(t.text());
    char digits[16];
    // Everything that changes the pixels goes into the key. The separator keeps the text "a1" at
    // size 2 apart from "a" at size 12. Colour is left out because the glyphs are rendered white
    // and tinted when drawn, so a label that changes colour reuses its texture.
    for (int v : {px, wrapPx, static_cast<int>(t.alignment())}) {
        key += '\x1f';
        key.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    }
    auto it = texts.find(key);
    if (it != texts.end()) {
        it->second.lastFrame = frame;
        return &it->second.tex;
    }
    TTF_Font* f = font(px);
    if (!f) return nullptr;
    TTF_SetFontWrappedAlign(f, t.alignment() == TextAlignment::Left    ? TTF_WRAPPED_ALIGN_LEFT
                               : t.alignment() == TextAlignment::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                       : TTF_WRAPPED_ALIGN_CENTER);
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, t.text().c_str(), SDL_Color{255, 255, 255, 255},
                                                    static_cast<Uint32>(std::max(0, wrapPx)));
    if (!s) return nullptr;
    // This format has the bytes in the order r, g, b, a on every machine, as upload() needs.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!rgba) return nullptr;
    // A surface's rows may be padded, with pitch larger than width * 4, so they are copied one by
    // one into a tight buffer.
    std::vector<uint8_t> packed(static_cast<size_t>(rgba->w) * static_cast<size_t>(rgba->h) * 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y)
        std::copy_n(static_cast<const uint8_t*>(rgba->pixels) +
                        static_cast<size_t>(y) * static_cast<size_t>(rgba->pitch),
                    static_cast<size_t>(rgba->w) * 4,
                    packed.data() + static_cast<size_t>(y) * static_cast<size_t>(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    TextEntry e{{upload(rgba->w, rgba->h, packed.data()), rgba->w, rgba->h, 0}, frame};
    SDL_FreeSurface(rgba);
    return &texts.emplace(key, e).first->second.tex;
}

// Relies on drawUi having bound the UI program and vertex array. An empty queue returns at once,
// which lets pushQuad call this even before the first quad.
void Renderer::Impl::flushUi() {
    if (uiVerts.empty()) return;
    glBindTexture(GL_TEXTURE_2D, uiTexture);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uiVerts.size() * sizeof(UiVertex)), uiVerts.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(uiVerts.size()));
    ++stats->drawCalls;
    uiVerts.clear();
}

void Renderer::Impl::pushQuad(const Texture& tex, const Affine2& toScreen, Vec2 a, Vec2 b, Vec2 uv0, Vec2 uv1,
                              Color c, Vec2 sizeForFill, float fill) {
    // Quads are drawn in the order they are pushed, since there is no depth test; a new texture
    // therefore has to end the batch rather than be sorted into another one.
    if (tex.id != uiTexture) {
        flushUi();
        uiTexture = tex.id;
    }
    auto vert = [&](float x, float y, float u, float v) {
        const Vec2 p = toScreen.apply({x, y});
        // Measured against the whole image, not this quad, so the slices of one image are cut
        // along a common line. An empty size gives 0, which a fill of 1 never cuts; text is drawn
        // that way.
        const float fx = sizeForFill.x > 0 ? x / sizeForFill.x : 0.0f;
        return UiVertex{p.x, p.y, u, v, c.r, c.g, c.b, c.a, fx, fill};
    };
    // Local y points up but the texture's first row is the top of the picture, so the lower
    // corners take uv1.y and the upper ones uv0.y.
    const UiVertex v00 = vert(a.x, a.y, uv0.x, uv1.y), v10 = vert(b.x, a.y, uv1.x, uv1.y),
                   v11 = vert(b.x, b.y, uv1.x, uv0.y), v01 = vert(a.x, b.y, uv0.x, uv0.y);
    for (const UiVertex& v : {v00, v10, v11, v00, v11, v01}) uiVerts.push_back(v);
    ++stats->uiQuads;
}

void Renderer::Impl::drawUi(Scene& scene) {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(ui.id);
    glUniform2f(ui.uniform("uScreen"), kReferenceScreenWidthPx, kReferenceScreenHeightPx);
    glUniform1i(ui.uniform("uTex"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(uiVao);
    uiTexture = 0;
    GLint vpBox[4] = {0, 0, 1, 1};
    // Reads back the letterboxed viewport that render() has set. If it is 960 high, one reference
    // pixel of the 1920 is half a real pixel.
    glGetIntegerv(GL_VIEWPORT, vpBox);
    // Real pixels per reference pixel.
    const float pxPerRef = static_cast<float>(vpBox[3]) / kReferenceScreenHeightPx;

    canvases.clear();
    scene.forEachActiveComponent([&](Component* c) {
        auto* canvas = SceneObject::componentAs<Canvas>(c);
        if (!canvas || !canvas->enabled()) return;
        // Laying out an outer canvas covers the ones nested in it; listing those as well would
        // draw them twice.
        if (canvas->object().parent() && canvasOf(*canvas->object().parent()))
            return;  // drawn with its outer canvas
        canvases.push_back(canvas);
    });
    // By sort order, ties in scene order; an insertion sort needs no buffer, and a scene has
    // few canvases.
    for (size_t i = 1; i < canvases.size(); ++i)
        for (size_t j = i; j > 0 && canvases[j]->sortOrder < canvases[j - 1]->sortOrder; --j)
            std::swap(canvases[j], canvases[j - 1]);
    for (Canvas* canvas : canvases) {
        // Fills the shared node list anew for this canvas, so it has to be drawn before the next
        // one is laid out.
        layoutCanvas(canvas->object(), kReferenceScreenPx, nodes);
        for (const UiNode& n : nodes) {
            const UiPlacement& pl = n.placement;
            if (auto* img = n.object->getComponent<Image>();
                img && img->enabled() && img->displayColor().a > 0.001f) {
                const Texture& tex = sprite(img->sprite());
                const Vec2 size = pl.size;
                if (size.x <= 0 || size.y <= 0) continue;
                const float fill = img->fillAmount();
                if (fill <= 0.0f) continue;
                if (tex.borderPx > 0) {
                    // Nine slices: corners keep their size, edges and middle stretch.
                    const float b = std::min({tex.borderPx * 0.75f, size.x * 0.5f, size.y * 0.5f});
                    const float bu = static_cast<float>(tex.borderPx) / tex.width,
                                bv = static_cast<float>(tex.borderPx) / tex.height;
                    const float xs[4] = {0, b, size.x - b, size.x}, ys[4] = {0, b, size.y - b, size.y};
                    // The v values run downwards because ys starts at the bottom of the image
                    // while v = 0 is the top row.
                    const float us[4] = {0, bu, 1 - bu, 1}, vs[4] = {1, 1 - bv, bv, 0};
                    for (int iy = 0; iy < 3; ++iy)
                        for (int ix = 0; ix < 3; ++ix) {
                            // When the border has been capped, the middle row or column has no
                            // extent left and is passed over.
                            if (xs[ix + 1] - xs[ix] <= 0.01f || ys[iy + 1] - ys[iy] <= 0.01f) continue;
                            pushQuad(tex, pl.toScreen, {xs[ix], ys[iy]}, {xs[ix + 1], ys[iy + 1]},
                                     {us[ix], vs[iy + 1]}, {us[ix + 1], vs[iy]}, img->displayColor(), size,
                                     fill);
                        }
                } else {
                    pushQuad(tex, pl.toScreen, {0, 0}, size, {0, 0}, {1, 1}, img->displayColor(), size, fill);
                }
            }
            if (auto* t = n.object->getComponent<Text>();
                t && t->enabled() && !t->text().empty() && t->color().a > 0.001f) {
                // Rendered at the real pixel size, so text stays sharp at every window size.
                const float k = pxPerRef * std::fabs(pl.scale.y);
                // Text shrunk to nothing is skipped here, before the divisions by k below.
                if (k <= 1e-4f) continue;
                // Sizes outside 4 to 400 pixels are clamped, which also limits how large a label's
                // texture can become.
                const int px = std::clamp(static_cast<int>(std::lround(t->fontSize() * k)), 4, 400);
                const int wrap = pl.size.x > 0 ? static_cast<int>(pl.size.x * k) : 0;
                // The wrap width is never below one font size, so it cannot be 0, which the text
                // library takes as breaking only at line ends.
                const Texture* tex = text(*t, px, std::max(wrap, px));
                if (!tex) continue;
                // Back from real pixels to the node's own units: with k = 0.5 a texture 100 pixels
                // wide covers 200 units.
                const float w = tex->width / k, h = tex->height / k;
                float x0 = (pl.size.x - w) * 0.5f;
                if (t->alignment() == TextAlignment::Left) x0 = 0;
                if (t->alignment() == TextAlignment::Right) x0 = pl.size.x - w;
                const float y0 = (pl.size.y - h) * 0.5f;
                const Color col = t->color();
                // Perceived brightness of the text colour, in which green weighs most and blue
                // least.
                const float lum = 0.3f * col.r + 0.59f * col.g + 0.11f * col.b;
                if (lum > 0.5f) {
                    // Light text gets a soft drop shadow to stay readable over the bright world.
                    const float d = t->fontSize() * 0.06f;
                    // Pushed before the text so that it lies underneath, and from the same texture
                    // so that both share a batch. At font size 40 it is shifted 1.2 to the right
                    // and 2.4 down, and it fades with the text's own alpha.
                    pushQuad(*tex, pl.toScreen, {x0 + d * 0.5f, y0 - d}, {x0 + w + d * 0.5f, y0 + h - d},
                             {0, 0}, {1, 1}, {0.15f, 0.1f, 0.25f, 0.45f * col.a}, {}, 1.0f);
                }
                pushQuad(*tex, pl.toScreen, {x0, y0}, {x0 + w, y0 + h}, {0, 0}, {1, 1}, col, {}, 1.0f);
                ++stats->textLabels;
            }
        }
    }
    // Quads of the last texture are still queued at this point and would otherwise be missing from
    // the frame.
    flushUi();
    glDisable(GL_BLEND);
}

}  // namespace tq
