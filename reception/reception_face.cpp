/*
 * Keeps a borrowed pointer to the installed face, which must outlive its use.
 */
#include "reception/reception_face.h"

namespace halfcell {
namespace {
ReceptionFace* line_face = nullptr;
}  // namespace

ReceptionFace* LineFace() { return line_face; }

void UseReceptionFace(ReceptionFace* face) { line_face = face; }

}  // namespace halfcell
