// The saved-accounts dialog's own texts in Portuguese, English and Spanish (the dialog picks
// them by the interface language; the close button alone uses the text table).
#pragma once

#include "launcher/window/accounts_dialog_model.h"

namespace lumvik::launcher::accounts_text {

// Every triple below holds its three texts in one order: Portuguese first, English second, Spanish
// third. A new entry must keep that order.
inline constexpr TextTriple kCaption{L"Contas salvas", L"Saved accounts", L"Cuentas guardadas"};
inline constexpr TextTriple kAdd{L"Adicionar conta", L"Add account", L"Añadir cuenta"};
inline constexpr TextTriple kRemove{L"Remover", L"Remove", L"Eliminar"};
inline constexpr TextTriple kSave{L"Salvar conta", L"Save account", L"Guardar cuenta"};
// These two labels name the two ways to start the game from the dialog: without an account, or
// with the one selected in the list.
inline constexpr TextTriple kPlayWithout{L"Jogar sem conta salva", L"Play without saved account",
                                         L"Jugar sin cuenta guardada"};
inline constexpr TextTriple kPlayWith{L"Jogar com a conta selecionada", L"Play with selected account",
                                      L"Jugar con la cuenta elegida"};

// The text tells the user the file was kept, so it fits only a failure path that leaves the
// accounts file in place.
inline constexpr TextTriple kLoadFailed{
    L"Não foi possível ler as contas salvas neste usuário do Windows. O arquivo foi preservado.",
    L"Could not read saved accounts for this Windows user. The file was preserved.",
    L"No se pudieron leer las cuentas de este usuario de Windows. Se conservó el archivo."};
// The same choice as kPlayWithout, phrased as a question.
inline constexpr TextTriple kPlayWithoutQuestion{L"Jogar sem conta salva?", L"Play without a saved account?",
                                                 L"¿Jugar sin cuenta guardada?"};
// The 255-character limit and the banned characters are written out in all three translations. If
// the accepted credentials change, each text needs editing.
inline constexpr TextTriple kCredentialsWarning{
    L"Preencha login e senha (até 255 caracteres). Use caracteres ASCII sem espaços, aspas ou "
    L"dois-pontos, compatíveis com o cliente.",
    L"Enter login and password (up to 255 characters). Use ASCII without spaces, quotes or colons, "
    L"compatible with the client.",
    L"Completa usuario y contraseña (hasta 255 caracteres). Usa ASCII sin espacios, comillas ni dos "
    L"puntos, compatible con el cliente."};
// The number 64 is spelled into each translation, so it has to be changed in all three along with
// any limit it describes.
inline constexpr TextTriple kLimitWarning{L"Limite de 64 contas.", L"Limit of 64 accounts.",
                                          L"Límite de 64 cuentas."};
inline constexpr TextTriple kRemoveCaption{L"Remover conta", L"Remove account", L"Eliminar cuenta"};
inline constexpr TextTriple kRemoveQuestion{L"Remover esta conta salva?", L"Remove this saved account?",
                                            L"¿Eliminar esta cuenta guardada?"};
// This promises the user that the earlier data survived, so it suits only a save failure that
// leaves the previous file intact.
inline constexpr TextTriple kSaveFailed{
    L"Não foi possível salvar as contas. Os dados anteriores foram mantidos.",
    L"Could not save accounts. Previous data was preserved.",
    L"No se pudieron guardar las cuentas. Se conservaron los datos anteriores."};

// The painted texts, top to bottom.
inline constexpr TextTriple kIntro{L"Escolha uma conta ou salve uma existente.",
                                   L"Choose an account or save an existing one.",
                                   L"Elige una cuenta o guarda una existente."};
// The same word in every language. It stays a triple so the label is looked up like every other
// text.
inline constexpr TextTriple kLogin{L"Login", L"Login", L"Login"};
inline constexpr TextTriple kPassword{L"Senha", L"Password", L"Contraseña"};
// Tells the user that an empty password field during an edit keeps the stored password.
inline constexpr TextTriple kPasswordHint{L"Ao editar, deixe em branco para manter a senha.",
                                          L"When editing, leave blank to keep the password.",
                                          L"Al editar, deja vacío para mantener la contraseña."};
inline constexpr TextTriple kDescription{L"Descrição", L"Description", L"Descripción"};
inline constexpr TextTriple kClass{L"Classe (identificação opcional)", L"Class (optional label)",
                                   L"Clase (identificación opcional)"};
// Shown at the bottom of the dialog. It separates saving a login on this machine from registering
// one on the server.
inline constexpr TextTriple kFootnote{
    L"Salvas apenas neste usuário do Windows. Não cria uma conta no servidor.",
    L"Saved only for this Windows user. Does not create a server account.",
    L"Guardadas para este usuario de Windows. No crea una cuenta en el servidor."};

}  // namespace lumvik::launcher::accounts_text
