#include "model/hp_image.h"

#include <cstring>
#include <vector>

namespace {
struct HP_MEMORY {
    int iKind;
    const void *pPc;
    char snVersion[26];
    char snSerial[26];
    std::vector<unsigned char> qBytes;
};
std::vector<HP_MEMORY> &qMemory()
{
    static std::vector<HP_MEMORY> q;
    return q;
}
// A text as a 26-byte field: up to its terminator (at most 26 bytes, never
// read past the terminator), the rest zero; nullptr is all zero.
void vText_field(char (&sn)[26], const char *psz)
{
    std::memset(sn, 0, sizeof sn);
    if (psz == nullptr) return;
    const void *pNul = std::memchr(psz, 0, sizeof sn);
    const size_t n = pNul ? static_cast<size_t>(static_cast<const char *>(pNul) - psz) : sizeof sn;
    std::memcpy(sn, psz, n);
}
bool bSame_handpiece(const HP_MEMORY &m, HP_identity hp)
{
    char snVersion[26];
    char snSerial[26];
    vText_field(snVersion, hp.pszRelease);
    vText_field(snSerial, hp.pszSerial);
    return std::memcmp(m.snVersion, snVersion, 26) == 0 && std::memcmp(m.snSerial, snSerial, 26) == 0;
}
HP_MEMORY *pFind(int iKind, const void *pPc)
{
    for (auto &m : qMemory())
        if (m.iKind == iKind && m.pPc == pPc) return &m;
    return nullptr;
}
} // namespace

void vHp_image_note(int iKind, const void *pPc, const void *pHp, size_t n, HP_identity hp)
{
    HP_MEMORY *m = pFind(iKind, pPc);
    if (m == nullptr) {
        qMemory().push_back(HP_MEMORY{iKind, pPc, {}, {}, {}});
        m = &qMemory().back();
    }
    vText_field(m->snVersion, hp.pszRelease);
    vText_field(m->snSerial, hp.pszSerial);
    const auto *p = static_cast<const unsigned char *>(pHp);
    m->qBytes.assign(p, p + n);
}

void vHp_image_preset(int iKind, const void *pPc, void *pHp, size_t n, HP_identity hp)
{
    const HP_MEMORY *m = pFind(iKind, pPc);
    if (m != nullptr && m->qBytes.size() == n && bSame_handpiece(*m, hp))
        std::memcpy(pHp, m->qBytes.data(), n);
    else
        std::memset(pHp, 0, n);
}

void vHp_image_forget_all()
{
    qMemory().clear();
}
