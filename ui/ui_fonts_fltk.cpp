#include "ui/ui_fonts.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

namespace {

bool coversJapanese(FcPattern* font)
{
    FcLangSet* languages = nullptr;
    return FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch
           && FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

// Fonts whose Latin letters all have one width (spacing "dual" or "mono") make the
// mixed labels look typed; they are taken only when nothing else has Japanese glyphs.
bool isProportional(FcPattern* font)
{
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    return spacing == FC_PROPORTIONAL;
}

// Family of the sans-serif font fontconfig ranks best for Japanese text, preferring a
// proportional one; empty when no installed font covers Japanese.
std::string japaneseSansFamily()
{
    if (!FcInit())
        return {};
    std::unique_ptr<FcPattern, void (*)(FcPattern*)> request(
        FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja")), FcPatternDestroy);
    if (!request)
        return {};
    FcConfigSubstitute(nullptr, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, void (*)(FcFontSet*)> ranked(
        FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
    if (!ranked)
        return {};
    FcPattern* chosen = nullptr;
    for (int i = 0; i < ranked->nfont; ++i) {
        FcPattern* font = ranked->fonts[i];
        if (!coversJapanese(font))
            continue;
        if (!chosen)
            chosen = font;
        if (isProportional(font)) {
            chosen = font;
            break;
        }
    }
    FcChar8* family = nullptr;
    if (!chosen || FcPatternGetString(chosen, FC_FAMILY, 0, &family) != FcResultMatch)
        return {};
    return reinterpret_cast<const char*>(family);
}

}  // namespace

void selectUserInterfaceFonts()
{
    const std::string family = japaneseSansFamily();
    if (family.empty())
        return;
    // The toolkit reads a leading ' ', 'B', 'I' or 'P' as regular, bold, italic, bold italic.
    static const std::string regular = " " + family;
    static const std::string bold = "B" + family;
    static const std::string italic = "I" + family;
    static const std::string boldItalic = "P" + family;
    Fl::set_font(FL_HELVETICA, regular.c_str());
    Fl::set_font(FL_HELVETICA_BOLD, bold.c_str());
    Fl::set_font(FL_HELVETICA_ITALIC, italic.c_str());
    Fl::set_font(FL_HELVETICA_BOLD_ITALIC, boldItalic.c_str());
}
