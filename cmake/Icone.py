#!/usr/bin/env python3
"""Packs square PNG images (8-bit RGBA, as rsvg-convert writes them) into one Windows .ico file.

    python3 Icone.py <saida.ico> <imagem.png>...

Images under 256 pixels are stored as 32-bit bitmaps, the form every reader of icons takes (windres, NSIS, the shell
of old and new Windows); the 256-pixel one stays PNG, as Windows Vista and later read it.
"""
import struct
import sys
import zlib


def le_png(caminho):
    with open(caminho, "rb") as f:
        dados = f.read()
    if dados[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{caminho}: não é PNG")
    pos, idat, cab = 8, b"", None
    while pos < len(dados):
        (tamanho,) = struct.unpack(">I", dados[pos : pos + 4])
        tipo = dados[pos + 4 : pos + 8]
        corpo = dados[pos + 8 : pos + 8 + tamanho]
        if tipo == b"IHDR":
            cab = struct.unpack(">IIBBBBB", corpo)
        elif tipo == b"IDAT":
            idat += corpo
        pos += 12 + tamanho
    largura, altura, bits, cor, _, _, entrelacado = cab
    if bits != 8 or cor != 6 or entrelacado:
        sys.exit(f"{caminho}: esperado RGBA de 8 bits sem entrelaçamento")
    cru = zlib.decompress(idat)
    passo = largura * 4
    linhas, anterior, p = [], bytearray(passo), 0
    for _ in range(altura):
        filtro, linha = cru[p], bytearray(cru[p + 1 : p + 1 + passo])
        p += 1 + passo
        for i in range(passo):
            a = linha[i - 4] if i >= 4 else 0
            b = anterior[i]
            c = anterior[i - 4] if i >= 4 else 0
            if filtro == 1:
                linha[i] = (linha[i] + a) & 0xFF
            elif filtro == 2:
                linha[i] = (linha[i] + b) & 0xFF
            elif filtro == 3:
                linha[i] = (linha[i] + (a + b) // 2) & 0xFF
            elif filtro == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                linha[i] = (linha[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        linhas.append(bytes(linha))
        anterior = linha
    return largura, altura, linhas, dados


def bitmap(largura, altura, linhas):
    # BITMAPINFOHEADER with twice the height (colour and mask), BGRA rows bottom-up, then the 1-bit mask (all
    # shown: the alpha channel decides), each mask row padded to 32 bits.
    cabecalho = struct.pack("<IiiHHIIiiII", 40, largura, altura * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    cores = b"".join(
        bytes(v for j in range(0, len(linha), 4) for v in (linha[j + 2], linha[j + 1], linha[j], linha[j + 3]))
        for linha in reversed(linhas)
    )
    mascara = bytes(((largura + 31) // 32) * 4 * altura)
    return cabecalho + cores + mascara


def main():
    saida, entradas = sys.argv[1], sys.argv[2:]
    imagens = []
    for caminho in entradas:
        largura, altura, linhas, png = le_png(caminho)
        if largura != altura or largura > 256:
            sys.exit(f"{caminho}: {largura}x{altura}, esperado quadrado de até 256")
        imagens.append((largura, png if largura == 256 else bitmap(largura, altura, linhas)))
    imagens.sort()
    diretorio = struct.pack("<HHH", 0, 1, len(imagens))
    deslocamento = 6 + 16 * len(imagens)
    corpo = b""
    for lado, dados in imagens:
        diretorio += struct.pack("<BBBBHHII", lado % 256, lado % 256, 0, 0, 1, 32, len(dados), deslocamento)
        deslocamento += len(dados)
        corpo += dados
    with open(saida, "wb") as f:
        f.write(diretorio + corpo)


if __name__ == "__main__":
    main()
