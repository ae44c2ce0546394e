"""Models of the managed identity endpoints, each served by a plain HTTP
listener of its own: App Service (IDENTITY_ENDPOINT + IDENTITY_HEADER,
api-version 2019-08-01) and the instance metadata service (IMDS,
api-version 2018-02-01, header "Metadata: true").

Thread-safe: state is read-only after setup except for the token store
and the request list, which have their own locks.
"""

import threading
import time

from .answers import Answer

SYSTEM_CLIENT_ID = "5157e000-0000-4000-8000-000000000001"


class ManagedIdentity:
    """One endpoint. `client_ids` are the user-assigned identities (by
    client id) it knows; `system` whether a system-assigned identity exists.
    `kind` is "app_service" or "imds"."""

    def __init__(self, store, kind, tenant, *, secret=None, client_ids=(), system=True,
                 expires_in=3599):
        self.store = store
        self.kind = kind
        self.tenant = tenant
        self.secret = secret
        self.client_ids = set(client_ids)
        self.system = system
        self.expires_in = expires_in
        self.listener = None
        self._lock = threading.Lock()
        self.token_requests = []

    @property
    def path(self):
        return "/msi/token" if self.kind == "app_service" else "/metadata/identity/oauth2/token"

    @property
    def endpoint(self):
        return self.listener.url + self.path

    @property
    def env(self):
        """The variables that point a client at this endpoint."""
        if self.kind == "app_service":
            return {"IDENTITY_ENDPOINT": self.endpoint, "IDENTITY_HEADER": self.secret}
        return {"AZURE_POD_IDENTITY_AUTHORITY_HOST": self.listener.url}

    def handle(self, req):
        if req.path != self.path or req.method != "GET":
            return None
        with self._lock:
            self.token_requests.append(req)
        if self.kind == "app_service":
            return self._app_service(req)
        return self._imds(req)

    def _identity(self, req):
        """(client id, None) or (None, error answer)."""
        wanted = req.param("client_id")
        if wanted is None and (req.param("object_id") or req.param("msi_res_id")
                               or req.param("mi_res_id") or req.param("principal_id")):
            return None, "Identity not found"
        if wanted is None:
            return (SYSTEM_CLIENT_ID, None) if self.system else (None, "Identity not found")
        return (wanted, None) if wanted in self.client_ids else (None, "Identity not found")

    def _issue(self, resource, client_id):
        rec = self.store.issue(resource, self.tenant, client_id, "managed_identity",
                               expires_in=self.expires_in)
        return rec, str(int(rec.expires_at))

    def _app_service(self, req):
        if req.headers.get("X-IDENTITY-HEADER") != self.secret:
            return Answer(401, {"statusCode": 401, "message": "Unauthorized request"})
        if req.param("api-version") != "2019-08-01":
            return Answer(400, {"statusCode": 400, "message": "Invalid api-version"})
        resource = req.param("resource")
        if not resource:
            return Answer(400, {"statusCode": 400, "message": "resource is required"})
        client_id, problem = self._identity(req)
        if problem:
            return Answer(400, {"statusCode": 400, "message": problem})
        rec, expires_on = self._issue(resource, client_id)
        return Answer.json({"access_token": rec.token, "expires_on": expires_on,
                            "resource": resource, "token_type": "Bearer",
                            "client_id": client_id})

    def _imds(self, req):
        if (req.headers.get("Metadata") or "").lower() != "true":
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Required metadata header not specified"})
        if req.param("api-version") is None:
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Required query variable 'api-version' "
                                                     "is missing"})
        resource = req.param("resource")
        if not resource:
            return Answer(400, {"error": "invalid_request",
                                "error_description": "Required query variable 'resource' is "
                                                     "missing"})
        client_id, problem = self._identity(req)
        if problem:
            return Answer(400, {"error": "invalid_request", "error_description": problem})
        rec, expires_on = self._issue(resource, client_id)
        now = int(time.time())
        return Answer.json({"access_token": rec.token, "client_id": client_id,
                            "expires_in": str(self.expires_in), "expires_on": expires_on,
                            "ext_expires_in": str(self.expires_in), "not_before": str(now),
                            "resource": resource, "token_type": "Bearer"})
