#pragma once

// For Qt tests that must act inside a modal loop: runs an action as soon as a condition holds, polling on the event
// loop. A condition that never comes is recorded in desistencias instead of hanging the test.

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

inline void Quando(QObject* dono, QStringList& desistencias, int limiteMs, std::function<bool()> condicao,
                   std::function<void()> acao)
{
    auto* timer = new QTimer(dono);
    auto relogio = std::make_shared<QElapsedTimer>();
    relogio->start();
    QObject::connect(timer, &QTimer::timeout, dono, [&desistencias, limiteMs, timer, relogio, condicao, acao] {
        if (condicao()) {
            timer->stop();
            timer->deleteLater();
            acao();
        } else if (relogio->elapsed() > limiteMs) {
            timer->stop();
            timer->deleteLater();
            desistencias << QStringLiteral("uma condição esperada não chegou");
        }
    });
    timer->start(10);
}
