/*
 * Converts between rotations as quaternions, Euler angles and view directions, and blends two
 * rotations. toEuler normalizes its input itself, while slerp expects unit quaternions because it
 * reads the angle from their dot product. lookRotation relies on Vec3::normalized returning zero
 * for a vector too short to have a direction.
 */
#include "platform/core/Math.h"

namespace tq {

// Reads the angles from terms of the rotation matrix. Pitch comes from asin, so it lies within 90
// degrees of level, and a steeper one returns as an equal rotation with other numbers: (120, 0, 0)
// comes back as about (60, 180, 180).
Vec3 Quat::toEuler() const {
    // Inverse of fromEuler (y * x * z order).
    Quat q = normalized();
    float sinX = 2.0f * (q.w * q.x - q.y * q.z);
    // Rounding can push the value just past 1, where asin gives NaN.
    sinX = std::clamp(sinX, -1.0f, 1.0f);
    float ex, ey, ez;
    ex = std::asin(sinX);
    if (std::fabs(sinX) < 0.9999f) {
        ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    } else {
        // Within about 0.8 degrees of straight up or down, yaw and roll turn about nearly the same
        // axis and cannot be told apart, so the whole turn goes to yaw and roll is zero.
        ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
        ez = 0.0f;
    }
    auto wrap = [](float deg) {
        deg = std::fmod(deg, 360.0f);
        if (deg < 0) deg += 360.0f;
        // A tiny negative angle such as -0.0001 has just become 359.9999; it is noise around zero
        // and reads as 0.
        if (deg >= 359.9995f) deg = 0.0f;
        return deg;
    };
    return {wrap(ex * kRadToDeg), wrap(ey * kRadToDeg), wrap(ez * kRadToDeg)};
}

Quat Quat::slerp(Quat a, Quat b, float t) {
    float d = a.dot(b);
    if (d < 0) {
        // q and -q are the same rotation; flipping one makes the blend take the shorter arc.
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // For nearly equal rotations sin(theta) nears zero and the division below would break down, so
    // a normalized linear blend is used.
    if (d > 0.9995f) {
        Quat r{lerpf(a.x, b.x, t), lerpf(a.y, b.y, t), lerpf(a.z, b.z, t), lerpf(a.w, b.w, t)};
        return r.normalized();
    }
    float theta = std::acos(d);
    float s = std::sin(theta);
    // Example: rotations 90 degrees apart have theta = 45 degrees, and at t = 0.5 both weights are
    // about 0.541.
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
        .normalized();
}

Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.normalized();
    if (f.length() < 0.5f) return identity();
    Vec3 r = up.cross(f).normalized();
    // forward is parallel to up, so the cross product vanished. With the default up, forward is
    // vertical here and the x axis is perpendicular to it.
    if (r.length() < 0.5f) r = Vec3{1, 0, 0};
    Vec3 u = f.cross(r);
    // Rotation matrix columns r, u, f to quaternion.
    float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
    float tr = m00 + m11 + m22;
    Quat q;
    // The branches divide by four times a component known to be large, which keeps s at about 2 or
    // more. Looking along -z gives the diagonal -1, 1, -1: the trace is -1, the m11 branch has s =
    // 4, and the result is (0, 1, 0, 0).
    if (tr > 0) {
        float s = std::sqrt(tr + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

}  // namespace tq
