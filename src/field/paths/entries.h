// Dispatch written once per family: the entry function of every path generated from the one
// body a family writes.
//
// A family writes its body once, as a class with `using Fn = ...` (its entry function's type)
// and `template <Isa P> static ... run(...)` of that signature (an inline template over the
// path's lane types, field/paths/lanes.h). chosen_entry<Family>() gives the entry function of
// the chosen path, which the caller looks up once: one is generated for every path this
// platform builds, each marked with its path's ZELK_PATH_* attribute (the target, and flatten,
// which inlines the whole body into code built for that target; a lane type's square root can
// be inlined nowhere else). The platform's paths are chosen in field/paths/isa.h alone
// (built_path): a family writes no table of its own, and nothing for one platform or another.
// A constant a family has per path (its tiles' height, its lanes) is published the same way,
// path_values.
//
// The agreement counts are chosen the same way by their popcount: chosen_entry_by_popcount,
// with `template <Popcount C> static ... run(...)`.
#ifndef ZELK_FIELD_ENTRIES_H
#define ZELK_FIELD_ENTRIES_H

#include "field/paths/isa.h"

namespace zelk {

// One entry function for each choice of a kind (a path, a popcount), indexed by its value.
template <typename Fn, int N>
struct ChoiceTable {
    Fn entry[N];
    template <typename Choice>
    constexpr Fn operator[](Choice choice) const {
        return entry[static_cast<int>(choice)];
    }
};

// The entry function of choice C: Family::run<C>, compiled under C's attribute. Specialised
// below for every path and popcount this platform builds.
template <typename Choice, Choice C>
struct Entry;

template <>
struct Entry<Isa, Isa::Plain> {
    template <typename Family, typename R, typename... A>
    ZELK_PATH_PLAIN static R run(A... a) {
        return Family::template run<Isa::Plain>(static_cast<A>(a)...);
    }
};

template <>
struct Entry<Isa, Isa::Baseline> {
    template <typename Family, typename R, typename... A>
    ZELK_PATH_BASELINE static R run(A... a) {
        return Family::template run<Isa::Baseline>(static_cast<A>(a)...);
    }
};

template <>
struct Entry<Popcount, Popcount::None> {
    template <typename Family, typename R, typename... A>
    ZELK_PATH_NO_POPCOUNT static R run(A... a) {
        return Family::template run<Popcount::None>(static_cast<A>(a)...);
    }
};

template <>
struct Entry<Popcount, Popcount::Scalar> {
    template <typename Family, typename R, typename... A>
    ZELK_PATH_POPCOUNT static R run(A... a) {
        return Family::template run<Popcount::Scalar>(static_cast<A>(a)...);
    }
};
#if ZELK_ISA_X86
template <>
struct Entry<Isa, Isa::Avx2> {
    template <typename Family, typename R, typename... A>
    ZELK_PATH_AVX2 static R run(A... a) {
        return Family::template run<Isa::Avx2>(static_cast<A>(a)...);
    }
};

template <>
struct Entry<Isa, Isa::Avx512> {
    template <typename Family, typename R, typename... A>
    ZELK_PATH_AVX512 static R run(A... a) {
        return Family::template run<Isa::Avx512>(static_cast<A>(a)...);
    }
};

template <>
struct Entry<Popcount, Popcount::Vector> {
    template <typename Family, typename R, typename... A>
    ZELK_PATH_VECTOR_POPCOUNT static R run(A... a) {
        return Family::template run<Popcount::Vector>(static_cast<A>(a)...);
    }
};
#endif

// For every path, Values::of<P>() of the path that serves it (built_path): what a family
// publishes per path (its entry function, its tiles' size), read for the chosen one with
// path_values<Values>()[chosen_isa()].
template <typename Values>
constexpr auto path_values() {
    using T = decltype(Values::template of<Isa::Plain>());
    return ChoiceTable<T, 4>{{Values::template of<built_path(Isa::Plain)>(),
                              Values::template of<built_path(Isa::Baseline)>(),
                              Values::template of<built_path(Isa::Avx2)>(),
                              Values::template of<built_path(Isa::Avx512)>()}};
}

// The same for every popcount (built_popcount).
template <typename Values>
constexpr auto popcount_values() {
    using T = decltype(Values::template of<Popcount::None>());
    return ChoiceTable<T, 3>{{Values::template of<built_popcount(Popcount::None)>(),
                              Values::template of<built_popcount(Popcount::Scalar)>(),
                              Values::template of<built_popcount(Popcount::Vector)>()}};
}

namespace detail {

// The entry functions of a family as values of its choices.
template <typename Family, typename Fn = typename Family::Fn>
struct EntryOf;

template <typename Family, typename R, typename... A>
struct EntryOf<Family, R (*)(A...)> {
    template <auto C>
    static constexpr auto of() {
        return &Entry<decltype(C), C>::template run<Family, R, A...>;
    }
};

}  // namespace detail

// The family's entry function for the chosen path.
template <typename Family>
typename Family::Fn chosen_entry() {
    return path_values<detail::EntryOf<Family>>()[chosen_isa()];
}

// The family's entry function for the chosen popcount.
template <typename Family>
typename Family::Fn chosen_entry_by_popcount() {
    return popcount_values<detail::EntryOf<Family>>()[chosen_popcount()];
}

}  // namespace zelk

#endif
