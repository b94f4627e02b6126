#!/usr/bin/env python3
"""Checks, from the files themselves, what a Windows program of the installation carries: the icon (a group of
several sizes named IDI_ICON1, 256 pixels among them), the version information (product, version, company) and the
manifest (per-monitor DPI awareness v2, Common Controls 6, Windows 10 and 11, asInvoker); with --sem-depuracao also
that no debug section is left (the installed, stripped files).

    python3 confere.py [--sem-depuracao] [--versao V] [--empresa E] [--produto P] <program.exe>...
    python3 confere.py --sem-depuracao-apenas <file.dll>...

Prints one line per file and check; exits 1 when any fails.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Pe:
    def __init__(self, caminho):
        with open(caminho, "rb") as f:
            self.dados = f.read()
        d = self.dados
        if d[:2] != b"MZ":
            raise ValueError("não é um programa Windows (MZ)")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe : pe + 4] != b"PE\0\0":
            raise ValueError("sem cabeçalho PE")
        self.maquina, nsecoes, _, ptr_simbolos, nsimbolos, tam_opcional = struct.unpack_from("<HHIIIH", d, pe + 4)
        self.simbolos = nsimbolos
        opcional = pe + 24
        magia = struct.unpack_from("<H", d, opcional)[0]
        diretorios = opcional + (112 if magia == 0x20B else 96)
        self.rva_recursos = struct.unpack_from("<I", d, diretorios + 2 * 8)[0]
        self.secoes = []
        tabela = opcional + tam_opcional
        for i in range(nsecoes):
            nome, vsize, rva, rawsize, rawptr = struct.unpack_from("<8sIIII", d, tabela + 40 * i)
            nome = nome.rstrip(b"\0").decode("latin-1")
            if nome.startswith("/") and ptr_simbolos:
                # A long name lives in the string table after the symbols.
                inicio = ptr_simbolos + 18 * nsimbolos + int(nome[1:])
                nome = d[inicio : d.index(b"\0", inicio)].decode("latin-1")
            self.secoes.append((nome, vsize, rva, rawsize, rawptr))

    def deslocamento(self, rva):
        for _, vsize, inicio, rawsize, rawptr in self.secoes:
            if inicio <= rva < inicio + max(vsize, rawsize):
                return rawptr + rva - inicio
        raise ValueError(f"RVA {rva:#x} fora das seções")

    def recursos(self):
        """{(type, name or id): [(language, bytes)]}, names as str, ids as int."""
        if not self.rva_recursos:
            return {}
        base = self.deslocamento(self.rva_recursos)
        d = self.dados

        def entradas(pos):
            nnomes, nids = struct.unpack_from("<HH", d, pos + 12)
            for i in range(nnomes + nids):
                ident, alvo = struct.unpack_from("<II", d, pos + 16 + 8 * i)
                if ident & 0x80000000:
                    p = base + (ident & 0x7FFFFFFF)
                    n = struct.unpack_from("<H", d, p)[0]
                    ident = d[p + 2 : p + 2 + 2 * n].decode("utf-16-le")
                yield ident, alvo

        achados = {}
        for tipo, a1 in entradas(base):
            for nome, a2 in entradas(base + (a1 & 0x7FFFFFFF)):
                for lingua, a3 in entradas(base + (a2 & 0x7FFFFFFF)):
                    rva, tamanho = struct.unpack_from("<II", d, base + a3)
                    p = self.deslocamento(rva)
                    achados.setdefault((tipo, nome), []).append((lingua, d[p : p + tamanho]))
        return achados


def textos_de_versao(bloco):
    """The StringFileInfo pairs of a VS_VERSIONINFO."""
    textos = {}

    def le(pos, fim, nivel):
        while pos + 6 <= fim:
            tamanho, tam_valor, tipo = struct.unpack_from("<HHH", bloco, pos)
            if tamanho == 0:
                break
            p = pos + 6
            q = p
            while bloco[q : q + 2] != b"\0\0":
                q += 2
            chave = bloco[p:q].decode("utf-16-le")
            valor = (q + 2 + 3) & ~3
            if nivel == 2 and tipo == 1:
                texto = bloco[valor : valor + 2 * tam_valor].decode("utf-16-le").rstrip("\0")
                textos[chave] = texto
            elif nivel < 2 and (chave == "StringFileInfo" or nivel == 1):
                filhos = valor + (tam_valor if tipo == 0 else 2 * tam_valor)
                le((filhos + 3) & ~3, pos + tamanho, nivel + 1)
            pos = (pos + tamanho + 3) & ~3

    tamanho, tam_valor, _ = struct.unpack_from("<HHH", bloco, 0)
    inicio = (6 + 2 * len("VS_VERSION_INFO\0") + 3) & ~3
    le((inicio + tam_valor + 3) & ~3, tamanho, 0)
    return textos


def confere_programa(caminho, args, falhas):
    def ok(condicao, texto):
        print(f"{'ok' if condicao else 'FALHOU'}: {caminho.split('/')[-1]}: {texto}")
        if not condicao:
            falhas.append(texto)

    pe = Pe(caminho)
    rec = pe.recursos()
    grupos = {nome for (tipo, nome) in rec if tipo == RT_GROUP_ICON}
    ok("IDI_ICON1" in grupos, f"ícone IDI_ICON1 (grupos: {sorted(map(str, grupos))})")
    if "IDI_ICON1" in grupos:
        grupo = rec[(RT_GROUP_ICON, "IDI_ICON1")][0][1]
        n = struct.unpack_from("<H", grupo, 4)[0]
        lados = sorted((grupo[6 + 14 * i] or 256) for i in range(n))
        ok(len(lados) >= 4 and 16 in lados and 32 in lados and 256 in lados, f"tamanhos do ícone {lados}")
        ids = [struct.unpack_from("<H", grupo, 6 + 14 * i + 12)[0] for i in range(n)]
        ok(all((RT_ICON, i) in rec for i in ids), "as imagens do ícone estão no programa")
        # Each image is what its entry says: a 32-bit bitmap of its size (colour and mask), or a PNG of its size.
        certas = []
        for i in range(n):
            lado = grupo[6 + 14 * i] or 256
            imagem = rec.get((RT_ICON, ids[i]), [(0, b"")])[0][1]
            if imagem[:8] == b"\x89PNG\r\n\x1a\n":
                certas.append(struct.unpack_from(">II", imagem, 16) == (lado, lado))
            else:
                cab, largura, altura, _, bits = struct.unpack_from("<IiiHH", imagem, 0)
                mascara = ((lado + 31) // 32) * 4 * lado
                certas.append((cab, largura, altura, bits) == (40, lado, 2 * lado, 32)
                              and len(imagem) == 40 + 4 * lado * lado + mascara)
        ok(certas and all(certas), "cada imagem do ícone tem o tamanho que o grupo diz")

    versoes = [b for (tipo, _), v in rec.items() if tipo == RT_VERSION for _, b in v]
    ok(len(versoes) == 1, "informação de versão")
    if versoes:
        t = textos_de_versao(versoes[0])
        for chave, esperado in (("ProductName", args.produto), ("ProductVersion", args.versao),
                                ("FileVersion", args.versao), ("CompanyName", args.empresa)):
            ok(t.get(chave) == esperado, f"{chave} = {t.get(chave)!r}")
        ok(bool(t.get("FileDescription")), f"FileDescription = {t.get('FileDescription')!r}")
        nome = caminho.split("/")[-1]
        ok(t.get("OriginalFilename", "").lower() == nome.lower(), f"OriginalFilename = {t.get('OriginalFilename')!r}")

    manifestos = rec.get((RT_MANIFEST, 1), [])
    ok(len(manifestos) == 1, "manifesto (recurso 1)")
    if manifestos:
        raiz = ET.fromstring(manifestos[0][1])
        todos = list(raiz.iter())
        local = {e.tag.split("}")[-1]: e for e in todos}
        ok(local.get("dpiAwareness") is not None and local["dpiAwareness"].text == "PerMonitorV2",
           "dpiAwareness PerMonitorV2")
        ok(local.get("dpiAware") is not None and local["dpiAware"].text == "true/pm", "dpiAware true/pm")
        nivel = local.get("requestedExecutionLevel")
        ok(nivel is not None and nivel.get("level") == "asInvoker", "requestedExecutionLevel asInvoker")
        sistemas = {e.get("Id") for e in todos if e.tag.endswith("supportedOS")}
        ok("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in sistemas, "supportedOS Windows 10 e 11")
        controles = [e for e in todos if e.tag.endswith("assemblyIdentity")
                     and e.get("name") == "Microsoft.Windows.Common-Controls"]
        ok(len(controles) == 1 and controles[0].get("version") == "6.0.0.0", "Common Controls 6")
    if args.sem_depuracao:
        confere_sem_depuracao(pe, caminho, ok)


def confere_sem_depuracao(pe, caminho, ok):
    depuracao = [s[0] for s in pe.secoes if s[0].startswith(".debug") or s[0].startswith(".zdebug")]
    ok(not depuracao and pe.simbolos == 0, f"sem depuração ({', '.join(depuracao) or 'nenhuma seção'}, "
                                           f"{pe.simbolos} símbolos)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sem-depuracao", action="store_true")
    p.add_argument("--sem-depuracao-apenas", action="store_true")
    p.add_argument("--versao", default="1.0")
    p.add_argument("--empresa", default="KRV")
    p.add_argument("--produto", default="Biometria")
    p.add_argument("arquivos", nargs="+")
    args = p.parse_args()
    falhas = []
    for caminho in args.arquivos:
        try:
            if args.sem_depuracao_apenas:
                def ok(condicao, texto, caminho=caminho):
                    print(f"{'ok' if condicao else 'FALHOU'}: {caminho.split('/')[-1]}: {texto}")
                    if not condicao:
                        falhas.append(texto)
                confere_sem_depuracao(Pe(caminho), caminho, ok)
            else:
                confere_programa(caminho, args, falhas)
        except (ValueError, struct.error, ET.ParseError) as erro:
            print(f"FALHOU: {caminho}: {erro}")
            falhas.append(str(erro))
    sys.exit(1 if falhas else 0)


if __name__ == "__main__":
    main()
