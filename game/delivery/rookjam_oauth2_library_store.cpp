// rookjam_oauth2_library, its token store and string functions: the accessors of the game API token
// and the access token, the random text of each authorisation's state value, the splitter and the
// trimmer the redirect listener reads the browser's request with, and the store that keeps a
// sign-in for the next run.
//
// The store between runs is a secured map file in the save area (bound to this machine, written
// owner-only) holding the access token, its type and the refresh token. A run that finds it starts
// signed in with the token due, so its first steps refresh it instead of opening the browser.
#include <iterator>

#include "game/delivery/Rookjam_Support.h"

namespace rookjam_oauth2_store {

using namespace rookjam_support;

QN_BUILTIN(string);
QN_BUILTIN(is_string);
QN_BUILTIN(random);
QN_BUILTIN(floor);
QN_BUILTIN(string_length);
QN_BUILTIN(string_char_at);
QN_BUILTIN(string_pos);
QN_BUILTIN(string_copy);
QN_BUILTIN(ord);
QN_BUILTIN(ds_list_create);
QN_BUILTIN(ds_list_add);
QN_BUILTIN(ds_map_create);
QN_BUILTIN(ds_map_set);
QN_BUILTIN(ds_map_find_value);
QN_BUILTIN(ds_map_destroy);
QN_BUILTIN(ds_map_secure_save);
QN_BUILTIN(ds_map_secure_load);
QN_BUILTIN(file_exists);
QN_BUILTIN(file_delete);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(rookjam_game_api_token);
QN_GLOBAL(rookjam_oauth2_access_token);
QN_GLOBAL(rookjam_oauth2_token_type);
QN_GLOBAL(rookjam_oauth2_refresh_token);
QN_GLOBAL(rookjam_oauth2_state);
QN_GLOBAL(rookjam_oauth2_expires);

const qn::ConstString ALPHABET("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

bool IsTextValue(ZKObjectBase* self, ZKObjectBase* other, const RValue& v) {
    qn::Value answer;
    return qn::Truth(qn::Call(builtin_is_string, self, other, answer, v));
}

// The setters store the text of any value (5 becomes "5", a missing argument "undefined").
RValue* StoreText(ZKObjectBase* self, ZKObjectBase* other, RValue* result, const qn::GlobalLink& global,
                  const RValue& value) {
    qn::Value text;
    qn::Call(builtin_string, self, other, text, value);
    qn::SetGlobal(global, text);
    return result;
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_get_game_api_token) {
    qn::Frame frame(__func__, self);
    return GlobalOrUndefined(global_rookjam_game_api_token);
}

QN_SCRIPT_FUNCTION(rookjam_set_game_api_token) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    return StoreText(self, other, result, global_rookjam_game_api_token, arg[0]);
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_isset_game_api_token) {
    qn::Frame frame(__func__, self);
    return qn::Value::Bool(IsTextValue(self, other, GlobalOrUndefined(global_rookjam_game_api_token)));
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_get_oauth2_access_token) {
    qn::Frame frame(__func__, self);
    return GlobalOrUndefined(global_rookjam_oauth2_access_token);
}

QN_SCRIPT_FUNCTION(rookjam_set_oauth2_access_token) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    return StoreText(self, other, result, global_rookjam_oauth2_access_token, arg[0]);
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_isset_oauth2_access_token) {
    qn::Frame frame(__func__, self);
    return qn::Value::Bool(IsTextValue(self, other, GlobalOrUndefined(global_rookjam_oauth2_access_token)));
}

// rookjam_string_random(length): each character drawn alone and uniformly from the 62 of the
// alphabet, by the game's random generator.
QN_VALUE_SCRIPT_FUNCTION(rookjam_string_random) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value text = qn::Value::String("");
    const int64_t count = qn::RepeatCount(arg[0]);
    for (int64_t i = 0; i < count; ++i) {
        frame.Line(4);
        qn::Value n, r, at, c;
        qn::Call(builtin_string_length, self, other, n, ALPHABET);
        qn::Call(builtin_random, self, other, r, n);
        qn::Call(builtin_floor, self, other, at, r);
        qn::Call(builtin_string_char_at, self, other, c, ALPHABET, qn::Add(at, 1.0));
        text = qn::Add(text, c);
    }
    return text;
}

// string_parse(text, separator, skip_empty): a new ds_list of the pieces between separators; a
// leading or doubled separator gives an empty piece unless skipped, a trailing one none.
QN_VALUE_SCRIPT_FUNCTION(string_parse) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value list, separatorLength, length, ignored;
    qn::Call(builtin_ds_list_create, self, other, list);
    qn::Call(builtin_string_length, self, other, separatorLength, arg[1]);
    qn::Value text = arg.Copy(0);
    const bool skipEmpty = qn::Truth(arg[2]);
    while (!qn::Equal(qn::Call(builtin_string_length, self, other, length, text), 0.0)) {
        frame.Line(5);
        qn::Value at;
        qn::Call(builtin_string_pos, self, other, at, arg[1], text);
        if (qn::Equal(at, 0.0)) {
            qn::Call(builtin_ds_list_add, self, other, ignored, list, text);
            text = qn::Value::String("");
            continue;
        }
        if (!qn::Equal(at, 1.0) || !skipEmpty) {
            qn::Value piece;
            qn::Call(builtin_string_copy, self, other, piece, text, 1.0, qn::Sub(at, 1.0));
            qn::Call(builtin_ds_list_add, self, other, ignored, list, piece);
        }
        qn::Value rest;
        qn::Call(builtin_string_copy, self, other, rest, text, qn::Add(at, separatorLength), length);
        text = std::move(rest);
    }
    return list;
}

bool IsWhite(ZKObjectBase* self, ZKObjectBase* other, const RValue& text, const qn::Value& at) {
    qn::Value c, code;
    qn::Call(builtin_string_char_at, self, other, c, text, at);
    qn::Call(builtin_ord, self, other, code, c);
    return (qn::GreaterEqual(code, 9.0) && qn::LessEqual(code, 13.0)) || qn::Equal(code, 32.0);
}

// string_trim(text): the text without white space (codes 9 to 13 and 32) at either end.
QN_VALUE_SCRIPT_FUNCTION(string_trim) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value left(1.0), right;
    qn::Call(builtin_string_length, self, other, right, arg[0]);
    for (int64_t i = qn::RepeatCount(right); i > 0 && IsWhite(self, other, arg[0], left); --i) left += 1.0;
    for (int64_t i = qn::RepeatCount(qn::Sub(right, left)); i > 0 && IsWhite(self, other, arg[0], right); --i)
        right -= 1.0;
    frame.Line(6);
    qn::Value trimmed;
    qn::Call(builtin_string_copy, self, other, trimmed, arg[0], left, qn::Add(qn::Sub(right, left), 1.0));
    return trimmed;
}

// ---- the store between runs ----

const qn::ConstString STORE_FILE(TOKEN_STORE_FILE);
constexpr const char* STORE_KEYS[] = {"access_token", "token_type", "refresh_token"};

}  // namespace rookjam_oauth2_store

namespace rookjam_support {

using namespace rookjam_oauth2_store;

void ForgetTokenStore(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value exists, ignored;
    if (qn::Truth(qn::Call(builtin_file_exists, self, other, exists, STORE_FILE)))
        qn::Call(builtin_file_delete, self, other, ignored, STORE_FILE);
}

void SaveTokenStore(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::GlobalLink* held[] = {&global_rookjam_oauth2_access_token, &global_rookjam_oauth2_token_type,
                                    &global_rookjam_oauth2_refresh_token};
    if (!IsText(GlobalOrUndefined(global_rookjam_oauth2_refresh_token))) {
        ForgetTokenStore(self, other);
        return;
    }
    qn::Value map, ignored;
    qn::Call(builtin_ds_map_create, self, other, map);
    for (size_t i = 0; i < std::size(held); ++i)
        qn::Call(builtin_ds_map_set, self, other, ignored, map, qn::Value::String(STORE_KEYS[i]), qn::Global(*held[i]));
    qn::Call(builtin_ds_map_secure_save, self, other, ignored, map, STORE_FILE);
    qn::Call(builtin_ds_map_destroy, self, other, ignored, map);
}

bool RestoreTokenStore(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value exists, map, ignored;
    if (!qn::Truth(qn::Call(builtin_file_exists, self, other, exists, STORE_FILE))) return false;
    qn::Call(builtin_ds_map_secure_load, self, other, map, STORE_FILE);
    if (qn::Less(map, 0.0)) {
        Refuse(self, other, std::string("the token store ") + TOKEN_STORE_FILE +
                                " cannot be read (damaged, cut short or from another machine) and is ignored");
        return false;
    }
    qn::Value values[std::size(STORE_KEYS)];
    bool usable = true;
    for (size_t i = 0; i < std::size(STORE_KEYS); ++i) {
        qn::Call(builtin_ds_map_find_value, self, other, values[i], map, qn::Value::String(STORE_KEYS[i]));
        usable = usable && IsText(values[i]) && !TextOf(values[i]).empty();
    }
    qn::Call(builtin_ds_map_destroy, self, other, ignored, map);
    if (!usable) {
        Refuse(self, other, std::string("the token store ") + TOKEN_STORE_FILE + " holds no usable tokens and is ignored");
        return false;
    }
    qn::SetGlobal(global_rookjam_oauth2_access_token, values[0]);
    qn::SetGlobal(global_rookjam_oauth2_token_type, values[1]);
    qn::SetGlobal(global_rookjam_oauth2_refresh_token, values[2]);
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_AUTHORIZED));
    qn::SetGlobal(global_rookjam_oauth2_expires, qn::BuiltIn(self, bvar_current_time));
    Debug(self, other, qn::Value::String("Signed in with the tokens kept from the last run"));
    return true;
}

}  // namespace rookjam_support
