#pragma once
// Wildcard patterns over CP932 texts: '*' any run, '?' any one byte, and
// the operator's other wildcard characters folded into those two.
#include <cstddef>
#include <string>
#include <string_view>

namespace nubrix::wildcard {

// Folds ? ^ \ [ ; : ] , . + into '?' and @ into '*' (double-byte
// characters untouched); true when the text then holds a wildcard and a
// letter or digit.
bool Normalise(std::string& text);
// The whole text against the pattern; both end at a NUL.
bool Match(std::string_view text, std::string_view pattern);

// Backtracks only to the last star, so long texts cannot blow up.
template <class IsStar, class IsOne, class Equal>
bool GlobMatch(std::size_t tn, std::size_t pn, IsStar isStar, IsOne isOne, Equal equal)
{
    std::size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < tn) {
        if (p < pn && isStar(p)) {
            starP = ++p;
            starT = t;
        } else if (p < pn && (isOne(p) || equal(t, p))) {
            ++t;
            ++p;
        } else if (starP != std::string_view::npos) {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pn && isStar(p))
        ++p;
    return p == pn;
}

} // namespace nubrix::wildcard
