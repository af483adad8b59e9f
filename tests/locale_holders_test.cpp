/*
 * Checks that scoped holders put a wide stream's flags, precision and locale back when they go out
 * of scope, and that a conversion facet can be installed in between. Each test starts from a
 * stream imbued with a locale that differs visibly from the classic one. Most then build holders
 * in a nested scope or a throwing constructor and compare the stream afterwards. A static instance
 * count shows when a facet is freed.
 */
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

using namespace kelvo::archive::detail;
using cvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

// A conversion facet that counts its live instances.
struct counted_facet : cvt_type {
    static inline int alive = 0;
    explicit counted_facet(std::size_t refs) : cvt_type(refs) { ++alive; }
    ~counted_facet() override { --alive; }
};

// A facet whose construction fails, as an allocation failure would.
struct failing_facet : cvt_type {
    explicit failing_facet(std::size_t refs) : cvt_type(refs) { throw std::bad_alloc(); }
};

struct comma_decimal : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
};

// Holders in the order a primitive declares them.
template <class Facet>
struct primitive_like {
    // Members are destroyed in reverse order, so `saved` restores the stream's locale before
    // `installed` lets go of the one it owns.
    saved_flags flags;
    saved_precision precision;
    installed_locale installed;
    saved_locale saved;
    // `saved` captures the old locale before the body installs a new one. If the body throws, the
    // members already built are still destroyed.
    primitive_like(std::wios& s, bool no_codecvt) : flags(s), precision(s), saved(s) {
        if (!no_codecvt) install_facet<Facet>(installed, s);
    }
};

class LocaleHolders : public ::testing::Test {
protected:
    std::wstringstream stream;
    // This locale has no name, so `==` holds only for copies of it, not for another locale with
    // equal facets.
    std::locale original{std::locale::classic(), new comma_decimal};
    void SetUp() override {
        stream.imbue(original);
        // The count is static and would otherwise carry over between tests.
        counted_facet::alive = 0;
    }
};

TEST_F(LocaleHolders, FlagsAndPrecisionComeBack) {
    stream.setf(std::ios::hex, std::ios::basefield);
    stream.precision(3);
    {
        saved_flags f(stream);
        saved_precision p(stream);
        stream.flags(std::ios::boolalpha | std::ios::scientific);
        stream.precision(17);
    }
    // Setting hex under the basefield mask clears the default dec but keeps the default skipws.
    EXPECT_EQ(stream.flags(), std::ios::hex | std::ios::skipws);
    EXPECT_EQ(stream.precision(), 3);
}

TEST_F(LocaleHolders, InstalledFacetReplacesConversionOnAClassicLocale) {
    {
        primitive_like<kelvo::archive::codecvt_null<wchar_t>> p(stream, false);
        ASSERT_NE(p.installed, nullptr);
        const std::locale now = stream.getloc();
        EXPECT_TRUE(now == *p.installed);
        EXPECT_NE(dynamic_cast<const kelvo::archive::codecvt_null<wchar_t>*>(
                      &std::use_facet<cvt_type>(now)),
                  nullptr);
        // Every other facet is the classic locale's, not the stream's own.
        EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(now).decimal_point(), L'.');
        EXPECT_TRUE(stream.rdbuf()->getloc() == now);
    }
    EXPECT_TRUE(stream.getloc() == original);
    EXPECT_TRUE(stream.rdbuf()->getloc() == original);
    EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(stream.getloc()).decimal_point(), L',');
}

TEST_F(LocaleHolders, NoCodecvtLeavesTheLocaleAlone) {
    primitive_like<counted_facet> p(stream, true);
    EXPECT_EQ(p.installed, nullptr);
    EXPECT_TRUE(stream.getloc() == original);
    EXPECT_EQ(counted_facet::alive, 0);
}

TEST_F(LocaleHolders, FacetLivesAsLongAsALocaleHoldsIt) {
    std::locale kept;
    {
        primitive_like<counted_facet> p(stream, false);
        EXPECT_EQ(counted_facet::alive, 1);
        // The copy shares the facet, so the count stays at 1 after the holders are gone and drops
        // to 0 once `kept` is reassigned.
        kept = stream.getloc();
    }
    EXPECT_TRUE(stream.getloc() == original);
    EXPECT_EQ(counted_facet::alive, 1);
    kept = std::locale::classic();
    EXPECT_EQ(counted_facet::alive, 0);
}

TEST_F(LocaleHolders, SecondInstallationFreesTheFirst) {
    installed_locale holder;
    saved_locale saved(stream);
    install_facet<counted_facet>(holder, stream);
    install_facet<counted_facet>(holder, stream);
    EXPECT_EQ(counted_facet::alive, 1);
}

TEST_F(LocaleHolders, FailedInstallationLeavesTheStreamAsItWas) {
    stream.precision(4);
    EXPECT_THROW((primitive_like<failing_facet>(stream, false)), std::bad_alloc);
    EXPECT_TRUE(stream.getloc() == original);
    EXPECT_EQ(stream.precision(), 4);

    // With no `saved_locale` here, the unchanged stream shows that `install_facet` itself alters
    // nothing when the facet's constructor throws.
    installed_locale holder;
    EXPECT_THROW(install_facet<failing_facet>(holder, stream), std::bad_alloc);
    EXPECT_EQ(holder, nullptr);
    EXPECT_TRUE(stream.getloc() == original);
}

}  // namespace
