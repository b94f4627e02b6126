/*
 * Answers one sync request from its envelope: fields are read and checked, the company looked up,
 * the payload decoded and its digest compared, and only then does the command run. LOGIN checks a
 * password and records a session; searches and enrolments need that session, from the same peer.
 * The table in memory, under m_mutex, holds failures, locks and sessions, and the database keeps
 * sign-ins too, so a missing session can be restored from there. A long search answers with its
 * first records and leaves the other ids in a RestoPesquisa, which the caller drains through
 * Proximos until Fim.
 */
#include "Servico.h"

#include <algorithm>
#include <stdexcept>

#include "Dobra.h"
#include "Senha.h"
#include "Texto.h"

namespace {

// The size at which Limpa starts to sweep m_logins. It is a threshold and not a cap: entries still
// in use stay, so the table can grow past it.
constexpr std::size_t kLimiteLogins = 10000;

// Sign-ins are kept in the store by the wall clock: the steady clock starts again with the machine.
std::int64_t MilissegundosUtc()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sets the code and the reply text together so that they agree, replacing any text already there.
// Plain successes go through it too, with kSucesso.
void Recusa(ResultadoPedido& r, int codigo, std::string_view mensagem)
{
    r.retorno = codigo;
    r.resposta = RespostaSimples(codigo, mensagem);
}

} // namespace

std::string RespostaSimples(int codigo, std::string_view mensagemUtf8)
{
    std::string s = "<retorno>" + std::to_string(codigo) + "</retorno><mensagem>";
    s += dobra::ValorSeguro(mensagemUtf8);
    s += "</mensagem>";
    return s;
}

Servico::Servico(ConfigServico config, const std::string& caminhoBanco)
    : m_config(std::move(config)), m_pool(caminhoBanco), m_relogio([] { return std::chrono::steady_clock::now(); })
{
    // An unknown login costs as much as a known one, so that timing does not tell which logins exist.
    m_hashReferencia = senha::GeraHash(senha::Aleatoria(16), m_config.iteracoesReferencia);
    m_pool.Pega()->CriaEsquema();
}

// Each check returns at its first failure, so the code in the reply names the earliest problem. A
// std::exception from any step becomes a 900 whose real cause goes only into erroInterno, not into
// the reply.
ResultadoPedido Servico::Processa(std::string_view dadosUtf8, const std::string& peer, bool curto)
{
    ResultadoPedido r;
    try {
        // The client builds the envelope in Windows-1252 and sends its UTF-8; digest and key work on the former.
        const std::string envelope = texto::Utf8ParaCp1252(dadosUtf8);
        // These are views into envelope, which must outlive them; what the result keeps is
        // converted into strings of its own.
        const std::string_view versao = LeTagBruto(envelope, "versao");
        const std::string_view comando = LeTagBruto(envelope, "comando");
        const std::string_view documento = LeTagBruto(envelope, "documento");
        const std::string_view usuario = LeTagBruto(envelope, "usuarioautenticado");
        const std::string_view hash = LeTagBruto(envelope, "hash");
        r.comando = texto::Cp1252ParaUtf8(comando);
        r.login = texto::Cp1252ParaUtf8(usuario);

        // An empty field counts as missing. The user may be empty here, because LOGIN takes its
        // login from the payload; a missing user in the other commands fails at the session check.
        if (versao.empty() || comando.empty() || documento.empty() || hash.empty()) {
            Recusa(r, retorno::kEnvelopeIncompleto, "Requisição incompleta: faltam campos do envelope.");
            return r;
        }
        if (versao != m_config.versao) {
            Recusa(r, retorno::kVersao, "Versão de protocolo não suportada.");
            return r;
        }
        const auto empresa = m_pool.Pega()->EmpresaPorDocumento(texto::Cp1252ParaUtf8(documento));
        if (!empresa) {
            Recusa(r, retorno::kEmpresa, "Empresa não cadastrada.");
            return r;
        }
        const auto payload = DecodificaDados(LeTagBruto(envelope, "dados"), m_config.protocolo);
        if (!payload) {
            Recusa(r, retorno::kBase64, "Dados mal codificados.");
            return r;
        }
        // The digest covers the decoded payload, so it can only be compared after DecodificaDados.
        if (GeraHash(*payload, m_config.protocolo.passos) != hash) {
            Recusa(r, retorno::kHash, "Hash não confere.");
            return r;
        }

        if (comando == "LOGIN") {
            Login(*empresa, *payload, peer, r);
        } else if (comando == "S_COLAB") {
            if (ConfereSessao(*empresa, dobra::ChaveLogin(usuario), peer, r)) {
                Pesquisa(*empresa, *payload, curto, r);
            }
        } else if (comando == "R_DIG") {
            if (ConfereSessao(*empresa, dobra::ChaveLogin(usuario), peer, r)) {
                RegistraDigital(*empresa, *payload, peer, r);
            }
        } else {
            Recusa(r, retorno::kComando, "Comando desconhecido.");
        }
    } catch (const std::exception& e) {
        Recusa(r, retorno::kInterno, "Erro interno do servidor.");
        r.erroInterno = e.what();
    }
    return r;
}

// Works in three stages: reserve an attempt under the lock, check the password without it, then
// settle the result under the lock again. The slow hash therefore does not hold up other logins.
void Servico::Login(std::int64_t empresa, std::string_view payload, const std::string& peer, ResultadoPedido& r)
{
    const std::string_view login = LeTagBruto(payload, "login");
    const std::string_view senhaDigitada = LeTagBruto(payload, "senha");
    r.login = texto::Cp1252ParaUtf8(login);
    const std::string chaveLogin = dobra::ChaveLogin(login);
    // The company is part of the key, so the same login in two companies has separate failures,
    // locks and sessions.
    const std::string chave = std::to_string(empresa) + ':' + chaveLogin;

    {
        std::lock_guard<std::mutex> l(m_mutex);
        const auto agora = m_relogio();
        // Must come before the reference below is taken: the sweep may erase this very entry.
        Limpa(agora);
        EstadoLogin& e = m_logins[chave];
        // Checks still running count as failures, so that parallel guesses cannot outrun the lock.
        if (e.bloqueadoAte > agora || e.falhas + e.emAndamento >= m_config.tentativas) {
            Recusa(r, retorno::kBloqueado, "Login bloqueado temporariamente por excesso de tentativas.");
            return;
        }
        // With 5 attempts allowed, 3 failures and 2 running checks already refuse the next one. A
        // count above zero also keeps Limpa from erasing the entry while the lock is released, so
        // each way out below must take it back once.
        ++e.emAndamento;
    }
    bool certo = false;
    try {
        const auto hash = m_pool.Pega()->SenhaOperador(empresa, chaveLogin);
        if (hash) {
            certo = senha::Confere(senhaDigitada, *hash);
        } else {
            senha::Confere(senhaDigitada, m_hashReferencia);
        }
    } catch (...) {
        // A database failure is no wrong password: the attempt is given back without counting as a
        // failure. Left in place, it would use up one of the allowed attempts for as long as the
        // process runs.
        std::lock_guard<std::mutex> l(m_mutex);
        --m_logins[chave].emAndamento;
        throw;
    }

    if (certo) {
        // Kept in the store before it is answered, so that a restart, or a kill, loses no sign-in. The session is
        // the login at that address within the window: no secret of it is kept, nothing of it can be replayed.
        try {
            const std::int64_t agoraMs = MilissegundosUtc();
            auto repositorio = m_pool.Pega();
            std::lock_guard<std::mutex> escrita(m_escrita);
            // The last argument is the oldest entry time still inside the window: with 12 hours,
            // 43,200,000 ms before now.
            repositorio->GravaSessao(empresa, chaveLogin, peer, agoraMs,
                                     agoraMs - std::chrono::milliseconds(m_config.janelaSessao).count());
        } catch (...) {
            std::lock_guard<std::mutex> l(m_mutex);
            --m_logins[chave].emAndamento;
            throw;
        }
    }

    std::lock_guard<std::mutex> l(m_mutex);
    // Read again because the password check took time: the lock or the session starts from its
    // end.
    const auto agora = m_relogio();
    EstadoLogin& e = m_logins[chave];
    --e.emAndamento;
    if (certo) {
        e.falhas = 0;
        e.bloqueios = 0;
        e.sessao = true;
        e.entrada = agora;
        e.peer = peer;
        Recusa(r, retorno::kSucesso, "Login efetuado.");
        return;
    }
    // The lock doubles each time and stops at the maximum. With 300 s and a day as limits: 300,
    // 600, 1200 and so on, 76,800 s for the ninth, then 86,400 s. The exponent stops at 20 to keep
    // the shift and the product in range.
    if (++e.falhas >= m_config.tentativas) {
        const int dobras = std::min(e.bloqueios, 20);
        e.bloqueadoAte = agora + std::min(m_config.bloqueio * (std::int64_t{1} << dobras), m_config.bloqueioMaximo);
        ++e.bloqueios;
        // Once the lock ends the login has its full number of attempts again; bloqueios stays
        // until a successful login, so the next lock is longer.
        e.falhas = 0;
    }
    Recusa(r, retorno::kLogin, "Login ou senha inválidos.");
}

// True when the login has a session inside the window from this peer; otherwise r already holds
// the refusal. Requests do not renew the entry time, so the window runs from the login itself.
bool Servico::ConfereSessao(std::int64_t empresa, const std::string& login, const std::string& peer, ResultadoPedido& r)
{
    const std::string chave = std::to_string(empresa) + ':' + login;
    // Only looks whether memory has a session, expired or not, so that the store is read, outside
    // the lock, just when memory has none.
    bool conhecida = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        const auto it = m_logins.find(chave);
        conhecida = it != m_logins.end() && it->second.sessao;
    }
    if (!conhecida) {
        // A sign-in made before this process started (a restart, a kill): the store has it, with its time.
        if (const auto guardada = m_pool.Pega()->LeSessao(empresa, login)) {
            // The age is taken by the wall clock and then subtracted from the steady one: a
            // sign-in stored 3 hours ago gets an entry time 3 hours back. A wall clock set back
            // would give a negative age, hence the floor at 0.
            const auto idade =
                std::chrono::milliseconds(std::max<std::int64_t>(0, MilissegundosUtc() - guardada->entradaMs));
            std::lock_guard<std::mutex> l(m_mutex);
            EstadoLogin& e = m_logins[chave];
            // Checked again because the lock was released during the read: a login may have
            // finished meanwhile, and its newer entry must not be overwritten.
            if (!e.sessao) {
                e.sessao = true;
                e.entrada = m_relogio() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(idade);
                e.peer = guardada->endereco;
            }
        }
    }
    std::lock_guard<std::mutex> l(m_mutex);
    const auto it = m_logins.find(chave);
    if (it == m_logins.end() || !it->second.sessao || m_relogio() - it->second.entrada > m_config.janelaSessao) {
        Recusa(r, retorno::kSemSessao, "Sessão inexistente ou expirada: faça login novamente.");
        return false;
    }
    // One peer is kept per login, so signing in from a second address ends the use of the first.
    if (it->second.peer != peer) {
        Recusa(r, retorno::kOutroEndereco, "Login efetuado a partir de outro endereço: faça login novamente.");
        return false;
    }
    return true;
}

void Servico::Pesquisa(std::int64_t empresa, std::string_view payload, bool curto, ResultadoPedido& r)
{
    // Folded the same way as the stored names, after trimming, so a text of blanks alone is
    // refused as empty.
    const std::string dobrado = dobra::ParaBusca(texto::Apara(LeTagBruto(payload, "pesquisa")));
    if (dobrado.empty()) {
        Recusa(r, retorno::kPesquisa, "Digite algum texto para pesquisar.");
        return;
    }
    std::string registros;
    std::vector<std::int64_t> resto;
    const auto achados =
        m_pool.Pega()->Pesquisa(empresa, dobrado, registros, kRespostaInteira, resto, curto ? kPassosCurtos : 0);
    // No count means the step limit was passed: the reply stays unset and the caller must run the
    // request again without `curto`.
    if (!achados) {
        r.longa = true;
        return;
    }
    const std::size_t n = *achados;
    r.retorno = retorno::kSucesso;
    r.resposta.reserve(registros.size() + 96);
    r.resposta = "<retorno>100</retorno><mensagem>";
    r.resposta += std::to_string(n);
    r.resposta += n == 1 ? " colaborador encontrado" : " colaboradores encontrados";
    r.resposta += "</mensagem><dados>";
    r.resposta += registros;
    if (resto.empty()) {
        r.resposta += "</dados>";
    } else {
        // The reply is left without its closing tag, which Proximos adds after the last record.
        // The object keeps a reference to m_pool, so it must not outlive this Servico.
        r.resto = std::make_unique<RestoPesquisa>(m_pool, empresa, std::move(resto));
    }
}

// With 250 ids and batches of 100, the calls give 100, 100 and 50 records, the third also closing
// the tag.
void RestoPesquisa::Proximos(std::string& saida, std::size_t quantos)
{
    if (m_proximo < m_ids.size()) {
        const std::size_t n = std::min(quantos, m_ids.size() - m_proximo);
        m_pool.Pega()->Registros(m_empresa, m_ids.data() + m_proximo, n, saida);
        m_proximo += n;
    }
    if (m_proximo == m_ids.size()) {
        saida += "</dados>";
        // One step past the end marks the tag as written: Fim turns true and further calls append
        // nothing.
        ++m_proximo;
    }
}

// Validates the fields before taking a connection or the write lock, so malformed input costs no
// database work.
void Servico::RegistraDigital(std::int64_t empresa, std::string_view payload, const std::string& peer,
                              ResultadoPedido& r)
{
    const std::string_view digital = LeTagBruto(payload, "digital");
    const std::string_view hexa = LeTagBruto(digital, "template");
    std::string modelo;
    if (hexa.size() == 768) {
        modelo.reserve(384);
        for (std::size_t i = 0; i < hexa.size(); i += 2) {
            const int a = texto::ValorHexa(hexa[i]);
            const int b = texto::ValorHexa(hexa[i + 1]);
            if (a < 0 || b < 0) {
                break;
            }
            // Two digits make one byte: "1F" gives 1 * 16 + 15 = 31. A bad digit stops the loop
            // early, and the size test below then refuses the short result.
            modelo.push_back(static_cast<char>(a * 16 + b));
        }
    }
    if (modelo.size() != 384) {
        Recusa(r, retorno::kModelo, "Template inválido: esperados 768 dígitos hexadecimais.");
        return;
    }
    std::int32_t dedo = 0;
    if (!texto::LeInteiro32(LeTagBruto(digital, "dedo"), dedo) || dedo < 1 || dedo > 10) {
        Recusa(r, retorno::kDedo, "Dedo inválido: esperado um número de 1 a 10.");
        return;
    }
    const std::string_view panico = LeTagBruto(digital, "panico");
    if (panico != "S" && panico != "N") {
        Recusa(r, retorno::kPanico, "Indicação de pânico inválida: esperado S ou N.");
        return;
    }
    std::int32_t pessoa = 0;
    if (!texto::LeInteiro32(LeTagBruto(digital, "idpessoa"), pessoa)) {
        Recusa(r, retorno::kPessoa, "Colaborador não encontrado.");
        return;
    }
    // One writer at a time in this process: SQLite's own wait for the write lock sleeps in growing steps and
    // gives some enrolments seconds of delay under load; a mutex queues them fairly.
    auto repositorio = m_pool.Pega();
    std::lock_guard<std::mutex> escrita(m_escrita);
    // r.login still holds the envelope's user, the one ConfereSessao has just accepted, turned
    // back to Windows-1252 for the key.
    const auto resultado = repositorio->RegistraDigital(empresa, pessoa, dedo, panico == "S", modelo,
                                                        dobra::ChaveLogin(texto::Utf8ParaCp1252(r.login)), peer);
    if (resultado == banco::ResultadoRegistro::PessoaInexistente) {
        Recusa(r, retorno::kPessoa, "Colaborador não encontrado.");
        return;
    }
    Recusa(r, retorno::kSucesso, "Digital registrada.");
}

// Call with m_mutex held; it may erase entries, so no reference into m_logins may be kept across
// it.
void Servico::Limpa(std::chrono::steady_clock::time_point agora)
{
    if (m_logins.size() < kLimiteLogins) {
        return;
    }
    // Under a flood of made-up logins, forget those that hold neither a session, a lock nor a check in progress.
    for (auto it = m_logins.begin(); it != m_logins.end();) {
        const EstadoLogin& e = it->second;
        const bool sessaoViva = e.sessao && agora - e.entrada <= m_config.janelaSessao;
        if (!sessaoViva && e.bloqueadoAte <= agora && e.emAndamento == 0) {
            it = m_logins.erase(it);
        } else {
            ++it;
        }
    }
}
