"""A standard SOAP client (zeep) reads the server's WSDL and calls Sincroniza.

Usage: zeep_sincroniza.py SYNCADMIN SYNCSERVER
The envelope is built here independently of the C++ code, from the shared settings file, so that this also checks
that the wire form is what any client following the WSDL would produce.
"""
import base64
import configparser
import hashlib
import os
import re
import signal
import subprocess
import sys
import tempfile

import zeep

DOCUMENTO = "55666777000100"
DE = "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ'"
PARA = "aaeouaoaeioucuAAEOUAOAEIOUCU´"


def envelope(protocolo, comando, payload, usuario):
    dobrado = payload.translate(str.maketrans(DE, PARA)).encode("cp1252")
    passos = [int(p) for p in protocolo["passos"].split(",")]
    selecao, pos, k = bytearray(), 0, 0
    while pos < len(dobrado):
        selecao.append(dobrado[pos])
        pos += passos[k]
        k = (k + 1) % len(passos)
    digest = hashlib.md5(hashlib.md5(bytes(selecao)).hexdigest().encode()).hexdigest()
    chave = protocolo["chave"].encode("ascii")
    m, c = int(protocolo["multiplicador"]), int(protocolo["deslocamento"])
    embaralhado = bytes(b ^ chave[(i * m + c) % len(chave)] for i, b in enumerate(dobrado))
    dados = base64.b64encode(embaralhado).decode("ascii")
    return (f"<versao>0002</versao><comando>{comando}</comando><documento>{DOCUMENTO}</documento>"
            f"<usuarioautenticado>{usuario}</usuarioautenticado><hash>{digest}</hash><dados>{dados}</dados>")


def campo(texto, nome):
    achado = re.search(f"<{nome}>(.*?)</{nome}>", texto, re.S)
    return achado.group(1) if achado else ""


def main():
    syncadmin, syncserver = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as pasta:
        subprocess.run([syncadmin, "gera-config", pasta, DOCUMENTO, "0"], check=True, stdout=subprocess.DEVNULL)
        ini_servidor = os.path.join(pasta, "syncserver.ini")
        with open(ini_servidor, encoding="cp1252") as f:
            texto = f.read().replace("iteracoes=200000", "iteracoes=1000")
        with open(ini_servidor, "w", encoding="cp1252") as f:
            f.write(texto)
        demo = subprocess.run([syncadmin, "-c", ini_servidor, "demo", DOCUMENTO, "1000", "Gestão"], check=True,
                              capture_output=True, text=True).stdout
        senha = re.search(r"Senha \(mostrada só agora\): (\S+)", demo).group(1)

        cliente = configparser.ConfigParser(interpolation=None)
        cliente.read(os.path.join(pasta, "SISTEMA.INI"), encoding="cp1252")
        protocolo = cliente["PROTOCOLO"]

        servidor = subprocess.Popen([syncserver, ini_servidor], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True)
        try:
            primeira = servidor.stdout.readline()
            url = re.search(r"(http://\S+)", primeira).group(1)
            servico = zeep.Client(url + "?wsdl").service

            errado = servico.Sincroniza(envelope(protocolo, "LOGIN", "<login>Gestão</login><senha>x</senha>", "Gestão"))
            assert campo(errado, "retorno") == "301", errado
            certo = servico.Sincroniza(
                envelope(protocolo, "LOGIN", f"<login>Gestão</login><senha>{senha}</senha>", "Gestão"))
            assert campo(certo, "retorno") == "100", certo
            busca = servico.Sincroniza(
                envelope(protocolo, "S_COLAB", "<pesquisa>1001</pesquisa><opcao>%</opcao>", "Gestão"))
            assert campo(busca, "retorno") == "100", busca
            pessoas = re.findall(r"<pessoa>(.*?)</pessoa>", campo(busca, "dados"))
            assert len(pessoas) == 100, len(pessoas)  # matriculas 100100 to 100199
            assert all(campo(p, "matricula").startswith("1001") for p in pessoas)
            # Every matricula holds "10": a reply of about 200 KB, sent in chunks as the socket drains.
            todas = servico.Sincroniza(envelope(protocolo, "S_COLAB", "<pesquisa>10</pesquisa><opcao>%</opcao>",
                                                "Gestão"))
            assert campo(todas, "mensagem") == "1000 colaboradores encontrados", campo(todas, "mensagem")
            pessoas = re.findall(r"<pessoa>(.*?)</pessoa>", campo(todas, "dados"))
            assert len({campo(p, "id") for p in pessoas}) == 1000, len(pessoas)
        finally:
            servidor.send_signal(signal.SIGTERM)
            saida, erros = servidor.communicate(timeout=20)
        assert servidor.returncode == 0, (servidor.returncode, erros)
        assert "Servidor encerrado." in saida, saida
        assert senha not in erros
        print("zeep: LOGIN and S_COLAB (whole and chunked) through the WSDL passed")


if __name__ == "__main__":
    main()
