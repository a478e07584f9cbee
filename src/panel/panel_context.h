// SPDX-License-Identifier: MIT
// PanelContext: the clients the panel talks through, in one place that exists
// from the manager's construction on. The clients themselves exist only once
// initialize made them (the host configuration only when it loaded): until
// then each accessor answers null, and the components that would use it send
// nothing.
#pragma once

#include <memory>

#include "container/container_client.h"
#include "container/host_configuration.h"
#include "messaging/command_center_client.h"

class PanelContext {
public:
    [[nodiscard]] ContainerClient* container() const { return container_.get(); }
    [[nodiscard]] CommandCenterClient* commandCentre() const { return commandCentre_.get(); }
    [[nodiscard]] HostConfiguration* hostConfiguration() const { return hostConfiguration_.get(); }

    // initialize hands each client in as it makes it.
    void setContainer(std::unique_ptr<ContainerClient> client) { container_ = std::move(client); }
    void setCommandCentre(std::unique_ptr<CommandCenterClient> client) { commandCentre_ = std::move(client); }
    void setHostConfiguration(std::unique_ptr<HostConfiguration> configuration) {
        hostConfiguration_ = std::move(configuration);
    }
    // Frees the clients, the host configuration first.
    void close() {
        hostConfiguration_.reset();
        container_.reset();
        commandCentre_.reset();
    }

private:
    std::unique_ptr<ContainerClient> container_;
    std::unique_ptr<CommandCenterClient> commandCentre_;
    std::unique_ptr<HostConfiguration> hostConfiguration_;
};
