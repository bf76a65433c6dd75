#include "entry/frame.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "entry/rng_scope.h"

namespace zelk {

namespace {

// The readable, namespace-qualified name of a dynamic type; the raw encoded name when it
// cannot be demangled.
std::string type_name(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && readable != nullptr) ? readable : type.name();
    std::free(readable);
    return name;
}

// The last call in the list that sys.calls() gives in the global environment; NULL if none.
SEXP last_call() {
    SEXP call = PROTECT(Rf_lang1(Rf_install("sys.calls")));
    SEXP calls = PROTECT(Rf_eval(call, R_GlobalEnv));
    SEXP last = R_NilValue;
    for (SEXP cell = calls; cell != R_NilValue && TYPEOF(cell) == LISTSXP; cell = CDR(cell)) {
        last = CAR(cell);
    }
    UNPROTECT(2);
    return last;
}

// list(message =, call =, cppstack = NULL) with class c(type, "C++Error", "error", "condition").
SEXP make_condition(const std::string& message, const std::string& type) {
    SEXP condition = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(condition, 0, Rf_mkString(message.c_str()));
    SET_VECTOR_ELT(condition, 1, last_call());
    SET_VECTOR_ELT(condition, 2, R_NilValue);

    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    SET_STRING_ELT(names, 2, Rf_mkChar("cppstack"));
    Rf_setAttrib(condition, R_NamesSymbol, names);

    SEXP classes = PROTECT(Rf_allocVector(STRSXP, 4));
    SET_STRING_ELT(classes, 0, Rf_mkChar(type.c_str()));
    SET_STRING_ELT(classes, 1, Rf_mkChar("C++Error"));
    SET_STRING_ELT(classes, 2, Rf_mkChar("error"));
    SET_STRING_ELT(classes, 3, Rf_mkChar("condition"));
    Rf_setAttrib(condition, R_ClassSymbol, classes);

    UNPROTECT(3);
    return condition;
}

// list(message =, call =, bytes =, available =) with class
// c("zelk_memory_error", "zelk_error", "error", "condition").
SEXP make_memory_condition(const std::string& message, double bytes, double available) {
    static const char* const names[] = {"message", "call", "bytes", "available"};
    static const char* const classes[] = {"zelk_memory_error", "zelk_error", "error", "condition"};
    SEXP condition = PROTECT(Rf_allocVector(VECSXP, 4));
    SET_VECTOR_ELT(condition, 0, Rf_mkString(message.c_str()));
    SET_VECTOR_ELT(condition, 1, last_call());
    SET_VECTOR_ELT(condition, 2, Rf_ScalarReal(std::isnan(bytes) ? NA_REAL : bytes));
    SET_VECTOR_ELT(condition, 3, Rf_ScalarReal(std::isnan(available) ? NA_REAL : available));
    SEXP tags = PROTECT(Rf_allocVector(STRSXP, 4));
    SEXP kinds = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int k = 0; k < 4; ++k) {
        SET_STRING_ELT(tags, k, Rf_mkChar(names[k]));
        SET_STRING_ELT(kinds, k, Rf_mkChar(classes[k]));
    }
    Rf_setAttrib(condition, R_NamesSymbol, tags);
    Rf_setAttrib(condition, R_ClassSymbol, kinds);
    UNPROTECT(3);
    return condition;
}

SEXP eval_stop(SEXP condition, SEXP env) {
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), condition));
    Rf_eval(call, env);
    UNPROTECT(1);
    return R_NilValue;
}

}  // namespace

CallTokens begin_call() {
    SEXP call = PROTECT(R_MakeUnwindCont());
    SEXP cleanup = PROTECT(R_MakeUnwindCont());
    return CallTokens{call, cleanup, exchange_unwind_token(call)};
}

Outcome run(Thunk thunk, void* body, const CallTokens& tokens) {
    Outcome outcome{Outcome::Kind::Value, R_NilValue};
    bool scope_open = false;
    std::string message, type;
    bool memory = false;
    double bytes = 0, available = 0;

    try {
        open_rng_scope();
        scope_open = true;
        SEXP result = thunk(body);
        scope_open = false;
        close_rng_scope(tokens.call);
        UNPROTECT(1);
        outcome.object = result;
    } catch (const r_unwind& jump) {
        outcome = Outcome{Outcome::Kind::Unwind, jump.token};
    } catch (const memory_refusal& e) {
        outcome.kind = Outcome::Kind::Condition;
        message = e.what();
        memory = true;
        bytes = e.bytes();
        available = e.available();
    } catch (const Rcpp::not_a_matrix& e) {
        // Rcpp's own text for this type is "Not a matrix."; R code sees the library's wording.
        outcome.kind = Outcome::Kind::Condition;
        message = "not a matrix";
        type = type_name(typeid(e));
    } catch (const std::exception& e) {
        outcome.kind = Outcome::Kind::Condition;
        message = e.what();
        type = type_name(typeid(e));
    } catch (...) {
        outcome.kind = Outcome::Kind::Unknown;
    }

    // After a failure: close the scope (a jump in flight may still sit in the call token, so
    // use the other one), then build the condition. Should R raise here, its error wins.
    try {
        if (scope_open) close_rng_scope(tokens.cleanup);
        if (outcome.kind == Outcome::Kind::Condition) {
            SEXP condition = guarded_with(tokens.cleanup, [&] {
                return memory ? make_memory_condition(message, bytes, available)
                              : make_condition(message, type);
            });
            PROTECT(condition);
            outcome.object = condition;
        }
    } catch (const r_unwind& jump) {
        outcome = Outcome{Outcome::Kind::Unwind, jump.token};
    }

    exchange_unwind_token(tokens.previous);
    return outcome;
}

SEXP finish(const Outcome& outcome) {
    switch (outcome.kind) {
        case Outcome::Kind::Value:
            UNPROTECT(2);
            return outcome.object;
        case Outcome::Kind::Unwind:
            R_ContinueUnwind(outcome.object);
            break;
        case Outcome::Kind::Unknown:
            Rf_error("c++ exception (unknown reason)");
        case Outcome::Kind::Condition:
            // Whatever `stop` the global environment sees signals first; should it return,
            // base's stop signals the same condition, so a failure never comes back as a value.
            eval_stop(outcome.object, R_GlobalEnv);
            eval_stop(outcome.object, R_BaseNamespace);
            UNPROTECT(3);
            break;
    }
    return R_NilValue;
}

}  // namespace zelk
