#include "model/hp_image.h"

#include <cstring>
#include <vector>

#include "model/host_copies.h"

namespace {
struct HP_MEMORY {
  int iKind;
  const void* pPc;
  char snVersion[26];
  char snSerial[26];
  std::vector<unsigned char> qBytes;
};
std::vector<HP_MEMORY>& qMemory() {
  static std::vector<HP_MEMORY> q;
  return q;
}
bool bSame_handpiece(const HP_MEMORY& m) {
  return std::memcmp(m.snVersion, gCOMM_version.snVersion, 26) == 0 &&
         std::memcmp(m.snSerial, gCOMM_version.snSerial_number, 26) == 0;
}
HP_MEMORY* pFind(int iKind, const void* pPc) {
  for (auto& m : qMemory())
    if (m.iKind == iKind && m.pPc == pPc) return &m;
  return nullptr;
}
}  // namespace

void vHp_image_note(int iKind, const void* pPc, const void* pHp, size_t n) {
  HP_MEMORY* m = pFind(iKind, pPc);
  if (m == nullptr) {
    qMemory().push_back(HP_MEMORY{iKind, pPc, {}, {}, {}});
    m = &qMemory().back();
  }
  std::memcpy(m->snVersion, gCOMM_version.snVersion, 26);
  std::memcpy(m->snSerial, gCOMM_version.snSerial_number, 26);
  const auto* p = static_cast<const unsigned char*>(pHp);
  m->qBytes.assign(p, p + n);
}

void vHp_image_preset(int iKind, const void* pPc, void* pHp, size_t n) {
  const HP_MEMORY* m = pFind(iKind, pPc);
  if (m != nullptr && m->qBytes.size() == n && bSame_handpiece(*m)) std::memcpy(pHp, m->qBytes.data(), n);
  else std::memset(pHp, 0, n);
}

void vHp_image_forget_all() { qMemory().clear(); }
