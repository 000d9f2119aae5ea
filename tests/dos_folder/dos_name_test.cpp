// The 8.3 name a frame-run file gets in the folder for a DOS PC.
#include "conversion/dos/dos_name.h"

#include <gtest/gtest.h>

#include <string>

namespace framerun::dos {
namespace {

TEST(DosName, IsMadeFromTheBaseNameByTheRulesOfDos) {
    const struct {
        const char* base;
        const char* name;
    } cases[] = {
        // Upper case; a name that fits stays.
        {"clip.frn", "CLIP.FRN"},
        {"Clip.Frn", "CLIP.FRN"},
        {"CLIP01.FRN", "CLIP01.FRN"},
        // The part before the last dot cut to 8, the extension to 3.
        {"a-very-long-name.frn", "A-VERY-L.FRN"},
        {"clip.frame", "CLIP.FRA"},
        {"12345678.123", "12345678.123"},
        {"123456789.1234", "12345678.123"},
        // The dots before the last one are dropped with what DOS refuses.
        {"my.clip.v2.frn", "MYCLIPV2.FRN"},
        {"my clip (2).frn", "MYCLIP(2.FRN"},
        {"a+b=c;d,e[f]g.frn", "ABCDEFG.FRN"},
        {"très.frn", "TRS.FRN"},
        {"tab\there\n.frn", "TABHERE.FRN"},
        // The marks DOS allows are kept.
        {"!#$%&'().frn", "!#$%&'().FRN"},
        {"-@^_`{}~.frn", "-@^_`{}~.FRN"},
        {"a.{~}", "A.{~}"},
        // No extension, or one of nothing DOS takes: .FRN.
        {"clip", "CLIP.FRN"},
        {"clip.", "CLIP.FRN"},
        {"clip.+++", "CLIP.FRN"},
        // Nothing before the dot, or nothing DOS takes: CLIP.
        {"", "CLIP.FRN"},
        {".frn", "CLIP.FRN"},
        {"...", "CLIP.FRN"},
        {"+++.frn", "CLIP.FRN"},
        {"é.frn", "CLIP.FRN"},
        // A device's name, whatever its extension and case, gets a number.
        {"con.frn", "CON~1.FRN"},
        {"NUL", "NUL~1.FRN"},
        {"prn.txt", "PRN~1.TXT"},
        {"aux.frn", "AUX~1.FRN"},
        {"com1.frn", "COM1~1.FRN"},
        {"com9.frn", "COM9~1.FRN"},
        {"lpt1.frn", "LPT1~1.FRN"},
        {"lpt9.frn", "LPT9~1.FRN"},
        {"clock$.frn", "CLOCK$~1.FRN"},
        // Only those: COM0, COM10 and a longer name are no devices.
        {"com0.frn", "COM0.FRN"},
        {"com10.frn", "COM10.FRN"},
        {"console.frn", "CONSOLE.FRN"},
        {"con1.frn", "CON1.FRN"},
        // The device's name is the part left after the cut and the drops.
        {"c o n.frn", "CON~1.FRN"},
        // The names of the folder's own files, in any case.
        {"frplay.com", "FRPLAY~1.COM"},
        {"play.bat", "PLAY~1.BAT"},
        {"PLAY.BAT", "PLAY~1.BAT"},
        {"frplay.frn", "FRPLAY.FRN"},
        {"play.frn", "PLAY.FRN"},
        // A long name cut to the player's is numbered, its first 6 kept.
        {"frplayer.com", "FRPLAYER.COM"},
        {"play.batch", "PLAY~1.BAT"},
        // A name that already has a number is taken as it is.
        {"play~1.bat", "PLAY~1.BAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(DosName(c.base), c.name);
    }
}

TEST(DosName, IsAlwaysAValidNameOfAtMostEightAndThreeCharacters) {
    // Every byte, alone and among letters, before and after the dot.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string c(1, static_cast<char>(byte));
        for (const std::string& base : {c, c + c + c + c + c + c + c + c + c + "." + c + c + c + c,
                                        "ab" + c + "." + c, "con" + c + ".frn"}) {
            const std::string name = DosName(base);
            SCOPED_TRACE(byte);
            const std::size_t dot = name.find('.');
            ASSERT_NE(dot, std::string::npos);
            EXPECT_GE(dot, 1u);
            EXPECT_LE(dot, 8u);
            EXPECT_GE(name.size() - dot - 1, 1u);
            EXPECT_LE(name.size() - dot - 1, 3u);
            EXPECT_EQ(name.find('.', dot + 1), std::string::npos);
            for (const char k : name) {
                EXPECT_TRUE((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') ||
                            std::string("!#$%&'()-@^_`{}~.").find(k) != std::string::npos)
                    << name;
            }
            // The same name on every call.
            EXPECT_EQ(DosName(base), name);
        }
    }
}

}  // namespace
}  // namespace framerun::dos
